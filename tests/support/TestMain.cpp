// The main() of every test program: Google Test with our rule for skips.
// A test that skips says why; outside CI the reason is printed as
// "[ LEFT OUT ] Suite.Name skipped: why" (`make test` lists these lines at
// the end).  Under CI the install script has put every outside tool in
// place, so a skip means a check silently stopped running: it fails the
// test instead, with the same reason.
#include <gtest/gtest.h>

#include <cstdio>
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
    return RUN_ALL_TESTS();
}
