# bv_library(NAME [DEPS targets...])
# One static library per source folder, made of every .cpp below it.
# New files join the build without editing any CMakeLists.txt.
#
# Unity builds (BV_LIB_UNITY_BATCH files per compile, 0 for none): a batch
# of a library's files compiles as one, so the headers they share are
# parsed once per batch instead of once per file.  Batches follow the
# folder's rooms (a batch holds files of one room), so an edit recompiles
# its room's batch only.  A file that does not compile beside others of
# its room is listed in cmake/UnityExcluded.cmake and compiles on its own.
# The batch files (<build>/unity/...) include their files by paths relative
# to the source root, so the compiler cache finds a batch compiled in any
# other clone, as it does a single file.
set(BV_LIB_UNITY_BATCH 8 CACHE STRING "Library files per unity compile (0: no unity build)")
include(${CMAKE_CURRENT_LIST_DIR}/UnityExcluded.cmake)

# bv_unity_batches(TARGET SIZE GROUP_REGEX EXCLUDED FILES...): the .cpp
# files among FILES (already TARGET's sources) compile in batches of SIZE in
# the order given, a batch holding files of one group only: the part of a
# file's path (relative to the source root) that GROUP_REGEX's first
# parenthesis picks.  The files of the list EXCLUDED compile on their own.
function(bv_unity_batches target size group_regex excluded)
  set(keys)
  foreach(src ${ARGN})
    if(src IN_LIST excluded OR NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(REGEX REPLACE "${group_regex}" "\\1" group "${rel}")
    string(MAKE_C_IDENTIFIER "${group}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
      list(APPEND keys ${key})
    endif()
    math(EXPR batch "${count_${key}} / ${size}")
    math(EXPR count_${key} "${count_${key}} + 1")
    string(APPEND content_${key}_${batch} "#include \"${rel}\"\n")
    set(last_${key} ${batch})
    # Listed for editors and IDEs; compiled through its batch.
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  foreach(key ${keys})
    foreach(batch RANGE ${last_${key}})
      set(unity_file ${PROJECT_BINARY_DIR}/unity/${target}/${key}_${batch}.cpp)
      # Written only when its list changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${unity_file} CONTENT "${content_${key}_${batch}}")
      target_sources(${target} PRIVATE ${unity_file})
    endforeach()
  endforeach()
endfunction()

# bv_unity_sources(TARGET FILES...): TARGET compiles FILES in unity
# batches of BV_LIB_UNITY_BATCH, one room's files per batch, with the files
# of cmake/UnityExcluded.cmake (and any but .cpp) on their own.  Without
# unity builds TARGET compiles FILES one by one.
function(bv_unity_sources target)
  target_sources(${target} PRIVATE ${ARGN})
  if(BV_LIB_UNITY_BATCH GREATER 0)
    list(TRANSFORM bv_lib_unity_excluded PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE excluded)
    bv_unity_batches(${target} ${BV_LIB_UNITY_BATCH} "^(.*)/[^/]*$" "${excluded}" ${ARGN})
  endif()
endfunction()

function(bv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    message(FATAL_ERROR "bv_library(${name}): no .cpp files below ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(bv_${name} STATIC)
  bv_unity_sources(bv_${name} ${srcs})
  target_include_directories(bv_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(bv_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()
