#pragma once
// What the tests of the settings files of named records share: the list in
// a test's own user and program folders, and fixtures written by the record
// layout of the shipped files' script (assets/presets/make_presets.py),
// imported by a Python snippet that leaves its bytes in `data`.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

inline int MakePresetScriptFixture(const std::string& out, const std::string& body)
{
    using testsupport::ShellQuote;
    const std::string presets = std::string(BV_SOURCE_DIR) + "/assets/presets";
    const std::string script = "import sys\nsys.path.insert(0, " + ShellQuote(presets) +
                               ")\nfrom make_presets import *\nimport struct\n" + body +
                               "\nopen(sys.argv[1], 'wb').write(data)\n";
    return testsupport::RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(out));
}

template <class List>
struct RecordSetFileTest : ::testing::Test {
    explicit RecordSetFileTest(std::string name) : fileName(std::move(name)) {}
    void SetUp() override
    {
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("program")));
        list.SetFoldersForTesting(dir.File("user"), dir.File("program"));
    }
    // The list's file in the user's folder (or "program") made by `body`.
    void Fixture(const std::string& body, const std::string& where = "user")
    {
        ASSERT_EQ(MakePresetScriptFixture(dir.File(where + "/" + fileName), body), 0) << body;
    }
    std::string fileName;
    testsupport::ScopedTempDir dir;
    List list;
};
