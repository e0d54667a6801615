// Every test program runs in the environment its tests are written for,
// however it is started: by ctest (which sets the same), or by hand as one
// process. Its windows go on Qt's offscreen platform with the screen the
// program's tests expect (its size set by the build; a platform chosen by
// hand other than plain "offscreen" is kept, to watch the tests), and
// everything a test writes below the home folder (Qt's settings, the
// program's application folder, caches) goes into a home folder of the
// build tree, never the user's. Set before main, so before any window.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (!platform || std::strcmp(platform, "offscreen") == 0) ::setenv("QT_QPA_PLATFORM", TESSAVAN_TEST_PLATFORM, 1);
        const char* home = TESSAVAN_TEST_HOME;
        ::setenv("HOME", home, 1);
        const auto below = [home](const char* variable, const char* rest) {
            ::setenv(variable, (std::string(home) + rest).c_str(), 1);
        };
        below("XDG_CONFIG_HOME", "/.config");
        below("XDG_DATA_HOME", "/.local/share");
        below("XDG_CACHE_HOME", "/.cache");
    }
};

const TestEnvironment environment;

}  // namespace
