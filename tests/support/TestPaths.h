#pragma once
// Where the tests find the build, the sources and their data.  The build
// includes this header into every test file (-include), so BV_BUILD_DIR and
// friends are there without an #include.
//
// The folders' absolute paths are compiled into TestPaths.cpp alone: every
// other test file compiles to the same thing in any clone, and the compiler
// cache serves a fresh clone (CI) from a developer's build.
namespace testsupport {

const char* BuildDir();     // the build folder (build/)
const char* SourceDir();    // the source root
const char* TestDataDir();  // tests/data
const char* AppDataDir();   // the generated program data (build/app-data)

}  // namespace testsupport

#define BV_BUILD_DIR (::testsupport::BuildDir())
#define BV_SOURCE_DIR (::testsupport::SourceDir())
#define BV_TEST_DATA_DIR (::testsupport::TestDataDir())
#define BV_APP_DATA_DIR (::testsupport::AppDataDir())
