// One PJL line of a status exchange, read into the command it gives.
// Commands and their words are read without regard to case.
#pragma once

#include <string>
#include <string_view>

enum class InfoCategory { kStatus, kConfig, kPageCount, kId };
enum class Unsolicited { kDevice, kJob, kPage, kTimed };

struct PjlCommand {
    enum class Kind {
        kNone,        // a line without a command: "@PJL" alone, or not PJL at all
        kInfo,        // INFO <category>
        kEcho,        // ECHO <words>
        kUstatus,     // USTATUS <which>=<value>
        kUstatusOff,  // USTATUSOFF
        kUnknown,     // a PJL command the simulator does not answer (or a bad value)
    };
    Kind kind = Kind::kNone;
    InfoCategory info = InfoCategory::kStatus;
    Unsolicited which = Unsolicited::kDevice;
    bool on = false;           // kUstatus DEVICE, JOB, PAGE
    unsigned seconds = 0;      // kUstatus TIMED: 0 turns it off
    std::string text;          // kEcho: the words, control characters removed
};

// Longest TIMED period taken, in seconds.
inline constexpr unsigned kMaxTimedSeconds = 3600;

// Reads `line` (without its line end).
PjlCommand ParsePjlCommand(std::string_view line);

// True for "@PJL ENTER LANGUAGE..." in any case: the line that starts a
// job's data.
bool IsEnterLanguage(std::string_view line);
