# bv_library(NAME [DEPS targets...])
# One static library per source folder, made of every .cpp below it.
# New files join the build without editing any CMakeLists.txt.
function(bv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    message(FATAL_ERROR "bv_library(${name}): no .cpp files below ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(bv_${name} STATIC ${srcs})
  target_include_directories(bv_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(bv_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()
