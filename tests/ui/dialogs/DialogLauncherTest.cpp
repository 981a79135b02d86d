// The launcher pattern: a local dialog, checks, values before and after a
// centred Create, the modal run, and the dialog gone on every path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/DialogHarness.h"
#include "ui/dialogs/DialogLauncher.h"

namespace {

constexpr int kSettingsTemplate = 208;
constexpr int kNoTemplate = 31999;

std::vector<std::string> g_events;

struct CountedDialog : CDialogSprite {
    CountedDialog() { g_events.push_back("made"); }
    ~CountedDialog() override { g_events.push_back("gone"); }
};

// A step that records whether the dialog was created when it ran.
std::function<void(CountedDialog&)> Note(const char* what)
{
    return [what](CountedDialog& d) { g_events.push_back(std::string(what) + (d.records.empty() ? "" : " created")); };
}

}  // namespace

TEST(DialogLauncher, DialogIsLocalAndGoneOnEveryPath)
{
    DialogHarness h;
    struct Case {
        const char* what;
        int resource;
        bool checkSays;
        std::vector<DialogHarness::Step> script;
        int result;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"a check refuses", kSettingsTemplate, false, {}, -1, {"made", "check", "gone"}},
        {"no such template", kNoTemplate, true, {}, -1, {"made", "check", "before", "gone"}},
        {"created and cancelled",
         kSettingsTemplate,
         true,
         {h.Key(VK_ESCAPE)},
         2,
         {"made", "check", "before", "after created", "gone"}},
    };
    for (const Case& c : cases) {
        g_events.clear();
        h.Script(c.script);
        DialogLaunchSteps<CountedDialog> steps;
        steps.check = [&](CountedDialog& d) {
            Note("check")(d);
            return c.checkSays;
        };
        steps.before = Note("before");
        steps.after = [&](CountedDialog& d) {
            Note("after")(d);
            // Centred in the window.
            const Rect r = d.GetRect();
            EXPECT_NEAR(r.left + r.Width() / 2, h.window.Units().LogicalW() / 2, 1) << c.what;
        };
        EXPECT_EQ(LaunchDialog<CountedDialog>(c.resource, steps), c.result) << c.what;
        EXPECT_EQ(g_events, c.events) << c.what;
        EXPECT_EQ(h.window.Modals().Top(), nullptr) << c.what;
    }
}
