// The main() of every test program: Google Test with our rule for skips.
// A test that skips says why; outside CI the reason is printed as
// "[ LEFT OUT ] Suite.Name skipped: why" (`make test` lists these lines at
// the end).  Under CI the install script has put every outside tool in
// place, so a skip means a check silently stopped running: it fails the
// test instead, with the same reason.
//
// Every test program also runs with a temporary folder of its own ($TMPDIR,
// under the build's test-tmp folder, removed at the end), so the programs
// and code it runs never see the machine's shared private folder: a crash
// file or lock left there by another run (a killed program, a run of an
// earlier day) would otherwise change what the program does at start, such
// as asking whether to rebuild pages before any click reaches it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

namespace {

class SkipPolicy : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const ::testing::TestResult& result = *test.result();
        if (!result.Skipped()) return;
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (!part.skipped()) continue;
            const std::string why = *part.message() ? part.message() : "no reason given";
            if (testsupport::InCI()) {
                ADD_FAILURE_AT(part.file_name() ? part.file_name() : "?", part.line_number())
                    << "this test would skip, but under CI every test must run: " << why;
            } else {
                std::printf("[ LEFT OUT ] %s.%s skipped: %s\n", test.test_suite_name(), test.name(), why.c_str());
                std::fflush(stdout);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Appended after the default printer: ours sees the end of a test first,
    // so the printer reports the test as failed, not skipped.
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipPolicy);
    testsupport::ScopedTempDir tmp;
    testsupport::SetTestTmpdir(tmp.Path());
    return RUN_ALL_TESTS();
}
