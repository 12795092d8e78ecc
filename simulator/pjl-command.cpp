/*
 * Reads one line by taking words off its front: AfterPrefix removes "@PJL", then ParsePjlCommand
 * picks the reader for the next word. A line that is not PJL or has no word after the prefix gives
 * kNone, while a known command with a bad value gives kUnknown, as an unknown command does. ENTER
 * LANGUAGE is not among the commands here: IsEnterLanguage tests for it on its own, and
 * ParsePjlCommand would give kUnknown.
 */
#include "pjl-command.h"

#include "text.h"

namespace {

constexpr std::string_view kPrefix = "@PJL";

struct InfoWord {
    std::string_view word;
    InfoCategory category;
};
constexpr InfoWord kInfoWords[] = {
    {"STATUS", InfoCategory::kStatus},
    {"CONFIG", InfoCategory::kConfig},
    {"PAGECOUNT", InfoCategory::kPageCount},
    {"ID", InfoCategory::kId},
};

struct UstatusWord {
    std::string_view word;
    Unsolicited which;
};
constexpr UstatusWord kUstatusWords[] = {
    {"DEVICE", Unsolicited::kDevice},
    {"JOB", Unsolicited::kJob},
    {"PAGE", Unsolicited::kPage},
    {"TIMED", Unsolicited::kTimed},
};

// What follows "@PJL" when the line starts with it as a word; nothing
// otherwise.
bool AfterPrefix(std::string_view line, std::string_view& rest) {
    if (line.size() < kPrefix.size() || !EqualNoCase(line.substr(0, kPrefix.size()), kPrefix)) return false;
    rest = line.substr(kPrefix.size());
    // The prefix must end as a word: "@PJL" and "@PJL INFO" pass, "@PJLINFO" does not.
    return rest.empty() || IsBlank(rest.front()) || rest.front() == '\r';
}

PjlCommand Unknown() {
    PjlCommand command;
    command.kind = PjlCommand::Kind::kUnknown;
    return command;
}

PjlCommand ReadInfo(std::string_view rest) {
    std::string_view word = NextWord(rest);
    for (const InfoWord& entry : kInfoWords) {
        // Nothing may follow the category, so "INFO STATUS ALL" is unknown.
        if (EqualNoCase(word, entry.word) && Trim(rest).empty()) {
            PjlCommand command;
            command.kind = PjlCommand::Kind::kInfo;
            command.info = entry.category;
            return command;
        }
    }
    return Unknown();
}

// "DEVICE=ON", "JOB = OFF", "TIMED=30".
PjlCommand ReadUstatus(std::string_view rest) {
    rest = Trim(rest);
    // Split at the first '=' and trimmed on both sides: "JOB = OFF" gives "JOB" and "OFF".
    std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return Unknown();
    std::string_view key = Trim(rest.substr(0, equals));
    std::string_view value = Trim(rest.substr(equals + 1));
    for (const UstatusWord& entry : kUstatusWords) {
        if (!EqualNoCase(key, entry.word)) continue;
        PjlCommand command;
        command.kind = PjlCommand::Kind::kUstatus;
        command.which = entry.which;
        if (entry.which == Unsolicited::kTimed) {
            std::optional<uint64_t> seconds = ParseNumber(value, kMaxTimedSeconds);
            // No number is not the same as 0, which is a valid period that turns the reports off.
            if (!seconds) return Unknown();
            command.seconds = static_cast<unsigned>(*seconds);
            return command;
        }
        // DEVICE=VERBOSE reports as ON does.
        if (EqualNoCase(value, "ON") || (entry.which == Unsolicited::kDevice && EqualNoCase(value, "VERBOSE"))) {
            command.on = true;
        } else if (!EqualNoCase(value, "OFF")) {
            // Only OFF gets past this with `on` still false; JOB=VERBOSE ends here, since VERBOSE
            // belongs to DEVICE.
            return Unknown();
        }
        return command;
    }
    return Unknown();
}

// The echoed words: the rest of the line after one blank, printable
// characters and tabs only, so that the reply keeps its form.
std::string EchoText(std::string_view rest) {
    // One blank only separates; further ones belong to the text, so "  hi" becomes " hi".
    if (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    std::string text;
    for (char c : rest) {
        // Where char is signed, a byte from 0x80 up would compare as negative and be dropped as a
        // control character.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 || c == '\t') text += c;
    }
    return text;
}

}  // namespace

PjlCommand ParsePjlCommand(std::string_view line) {
    std::string_view rest;
    if (!AfterPrefix(line, rest)) return {};
    std::string_view afterWord = rest;
    std::string_view word = NextWord(afterWord);
    if (Trim(word).empty()) return {};
    if (EqualNoCase(word, "INFO")) return ReadInfo(afterWord);
    if (EqualNoCase(word, "USTATUS")) return ReadUstatus(afterWord);
    if (EqualNoCase(Trim(word), "USTATUSOFF") && Trim(afterWord).empty()) {
        PjlCommand command;
        command.kind = PjlCommand::Kind::kUstatusOff;
        return command;
    }
    if (EqualNoCase(Trim(word), "ECHO")) {
        PjlCommand command;
        command.kind = PjlCommand::Kind::kEcho;
        command.text = EchoText(afterWord);
        return command;
    }
    return Unknown();
}

bool IsEnterLanguage(std::string_view line) {
    std::string_view rest;
    if (!AfterPrefix(line, rest)) return false;
    std::string_view word = NextWord(rest);
    if (!EqualNoCase(word, "ENTER")) return false;
    // Blanks before LANGUAGE are skipped and what follows it is not looked at, so the language's
    // name and blanks around its '=' do not matter.
    rest = Trim(rest);
    constexpr std::string_view kLanguage = "LANGUAGE";
    return rest.size() >= kLanguage.size() && EqualNoCase(rest.substr(0, kLanguage.size()), kLanguage);
}
