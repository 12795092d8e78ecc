// The application's log lines carry their numbers whole: PAPPL's own log
// formatter drops digits on some builds and does not know %zu, so the
// application formats its lines itself.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "log/app-log.h"
#include "process-runner.h"

namespace {

struct SystemDeleter {
    void operator()(pappl_system_t* system) const { papplSystemDelete(system); }
};

TEST(AppLog, NumbersReachTheLogWhole) {
    TempDir dir;
    const std::string log = dir / "log";
    std::unique_ptr<pappl_system_t, SystemDeleter> system(papplSystemCreate(
        PAPPL_SOPTIONS_NONE, "log test", 0, nullptr, dir.path().c_str(), log.c_str(), PAPPL_LOGLEVEL_DEBUG,
        nullptr, false));
    ASSERT_NE(system, nullptr);
    LogSystem(system.get(), PAPPL_LOGLEVEL_INFO, "within %d s, %ld units, %zu bytes, %.3s, %5d|", 5, 21000L,
              std::size_t{67890}, "abcdef", 42);
    // Quotes and percent signs as they are; a name cannot start a line of
    // its own.
    LogSystem(system.get(), PAPPL_LOGLEVEL_WARN, "Login refused for \"%s\": 100%% sure, it's %s", "erin",
              "x\nI [forged] line\t\\");
    const std::string text = ReadFileBytes(log);
    EXPECT_NE(text.find("within 5 s, 21000 units, 67890 bytes, abc,    42|\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Login refused for \"erin\": 100% sure, it's x\\nI [forged] line\\t\\\\\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nI [forged]"), std::string::npos) << text;
}

}  // namespace
