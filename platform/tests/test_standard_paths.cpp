/*
 * Checks which directories the path functions derive from environment variables, and which
 * defaults under HOME apply when those are unset. Each test changes the environment through
 * EnvGuard objects, which restore it when they go out of scope.
 */
#include "standard_paths.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace wexa::platform;

namespace
{

struct EnvGuard {
    EnvGuard(const char *name, const QByteArray &value) : _name(name), _old(qgetenv(name))
    {
        // Must be read before the change below; it lets the destructor tell a variable that was
        // unset from one that was set but empty.
        _had = qEnvironmentVariableIsSet(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }
    const char *_name;
    QByteArray _old;
    bool _had = false;
};

TEST(StandardPaths, EnvironmentOverridesWin)
{
    // The trailing slash is there on purpose: the expected path has none.
    EnvGuard data("WEXA_DATA_DIR", "/tmp/wexa-test/data/");
    EnvGuard local("LOCALAPPDATA", "/tmp/wexa-test/local");
    EXPECT_EQ(appDataDir(), "/tmp/wexa-test/data");
    EXPECT_EQ(localAppDataDir(), "/tmp/wexa-test/local");
    EXPECT_EQ(updateRootDir(), "/tmp/wexa-test/local");
}

TEST(StandardPaths, DefaultsArePerUserAndAbsolute)
{
    EnvGuard data("WEXA_DATA_DIR", QByteArray());
    EnvGuard local("LOCALAPPDATA", QByteArray());
    EnvGuard home("HOME", "/tmp/wexa-home");
    EnvGuard xdg("XDG_DATA_HOME", QByteArray());
    EXPECT_EQ(appDataDir(), "/tmp/wexa-home/.local/share/Wexa");
    EXPECT_EQ(localAppDataDir(), "/tmp/wexa-home/.local/share");
    EXPECT_EQ(updateRootDir(), "/tmp/wexa-home/.local/share");
    EXPECT_TRUE(QDir::isAbsolutePath(tempDir()));
}

} // namespace
