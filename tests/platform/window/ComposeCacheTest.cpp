// The compose table's cache folder named for libX11 at start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/window/ComposeCache.h"
#include "support/TestSupport.h"

namespace {

// Sets (or, for nullopt, removes) a variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The value is copied before setenv below, which may invalidate the pointer getenv
        // returned. A variable that was unset leaves old_ empty, which is not the same as an old
        // value of "".
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the test passes string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(ComposeCache, NamesAPrivateFolderOnlyWhenTheUserNamedNoneAndThereIsADisplay)
{
    struct Case {
        std::optional<std::string> display, chosen;
        bool named;
    };
    // An empty XCOMPOSECACHE counts as no choice, and an empty DISPLAY as no display.
    const Case cases[] = {
        {":0", std::nullopt, true},
        {":0", "", true},
        {":0", "/somewhere/else", false},
        {std::nullopt, std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DISPLAY " << c.display.value_or("(unset)") << ", XCOMPOSECACHE "
                                        << c.chosen.value_or("(unset)"));
        // Declared inside the loop, so a folder made for one case cannot make `exists` true in the
        // next.
        ScopedTempDir home;
        ScopedEnv cache("XDG_CACHE_HOME", home.Path());
        ScopedEnv display("DISPLAY", c.display);
        // Also undoes the call's own change: in the named cases UseComposeCache leaves this
        // variable set.
        ScopedEnv chosen("XCOMPOSECACHE", c.chosen);
        const std::string folder = UseComposeCache();
        const char* now = std::getenv("XCOMPOSECACHE");
        struct stat st {};
        const bool exists = stat((home.Path() + "/Brisvane/compose").c_str(), &st) == 0;
        if (c.named) {
            EXPECT_EQ(folder, home.Path() + "/Brisvane/compose");
            // Must stop the test here, as building a std::string from null is undefined.
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(std::string(now), folder);
            ASSERT_TRUE(exists);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);  // libX11 keeps its cache only in a folder of the user's own
        } else {
            EXPECT_EQ(folder, "");
            // The user's choice stays as it was: "/somewhere/else" is still there, and an unset
            // variable is still unset.
            EXPECT_EQ(now ? std::string(now) : std::string("(unset)"), c.chosen.value_or("(unset)"));
            EXPECT_FALSE(exists);
        }
    }
}
