/*
 * Returns folder paths fixed at compile time through macros the build must define.
 */
#include "support/TestPaths.h"

namespace testsupport {

const char* BuildDir() { return BV_BUILD_PATH; }
const char* SourceDir() { return BV_SOURCE_PATH; }
const char* TestDataDir() { return BV_TEST_DATA_PATH; }
const char* AppDataDir() { return BV_APP_DATA_PATH; }

}  // namespace testsupport
