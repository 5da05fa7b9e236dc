// Process services: a leading "~" of a name turned into a home folder.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Sets HOME for its life, and then puts back what was there.
class HomeIs {
public:
    explicit HomeIs(const char* home)
    {
        // The old value is copied before setenv can overwrite the storage behind it. m_had is kept
        // apart because an empty m_old could mean either an empty HOME or none.
        if (const char* old = getenv("HOME"))
            m_old = old;
        m_had = getenv("HOME") != nullptr;
        if (home)
            setenv("HOME", home, 1);
        else
            unsetenv("HOME");
    }
    ~HomeIs()
    {
        if (m_had)
            setenv("HOME", m_old.c_str(), 1);
        else
            unsetenv("HOME");
    }
    // A copy would restore HOME a second time when it was destroyed.
    HomeIs(const HomeIs&) = delete;
    HomeIs& operator=(const HomeIs&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

TEST(ExpandHomeFolderTest, ALeadingTildeIsAHomeFolder)
{
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    // The strings are copied because getpwuid returns static storage that later account lookups
    // may overwrite.
    const std::string mine = me->pw_dir;
    const std::string name = me->pw_name;
    struct Case {
        const char* home; // HOME, or none
        std::string given;
        std::string expanded;
    };
    // An unset HOME and an empty one both fall back to the account's own folder, while "~" with a
    // user name ignores HOME. A slash at the end of HOME is not doubled, and an unknown user's
    // name stays as given.
    const Case cases[] = {
        { "/home/ann", "~", "/home/ann" },
        { "/home/ann", "~/x.ps", "/home/ann/x.ps" },
        { "/home/ann/", "~/x.ps", "/home/ann/x.ps" },
        { "/", "~/x.ps", "/x.ps" },
        { "/", "~", "/" },
        { nullptr, "~/x.ps", mine + "/x.ps" },
        { "", "~/x.ps", mine + "/x.ps" },
        { "/home/ann", "~" + name + "/x.ps", mine + "/x.ps" },
        { "/home/ann", "~no-such-user-here/x.ps", "~no-such-user-here/x.ps" },
        { "/home/ann", "/tmp/~/x.ps", "/tmp/~/x.ps" },
        { "/home/ann", "x~.ps", "x~.ps" },
        { "/home/ann", "", "" },
        { "/home/ann", "D:\\~X.PS", "D:\\~X.PS" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given + (c.home ? " with HOME=" + std::string(c.home) : " without HOME"));
        HomeIs home(c.home);
        EXPECT_EQ(ExpandHomeFolder(c.given), c.expanded);
    }
}

} // namespace
