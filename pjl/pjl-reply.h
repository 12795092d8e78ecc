// The printer's side of a PJL conversation: its replies read from the
// connection, checked as outside input. A reply begins with "@PJL" and ends
// with a form feed; everything else the printer sends between replies is
// skipped. Lengths are bounded: an over-long line is cut, an over-long
// reply is dropped up to its form feed, and a reply that never ends costs no
// more than kMaxReplyBytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zxpjl {

// One toner the printer reported with INFO CONFIG. `percent` is 0 to 100,
// or -1 when the printer said it does not know.
struct TonerLevel {
    std::string color;  // "BLACK", "CYAN", "MAGENTA", "YELLOW" or another word, upper case
    int percent = -1;

    bool operator==(const TonerLevel&) const = default;
};

struct Reply {
    enum class Kind {
        kUstatusDevice,  // unsolicited device status: code, display, online
        kUstatusTimed,   // the same, sent every TIMED seconds
        kUstatusJob,     // job event: jobEvent, jobName, number (PAGES= of END)
        kUstatusPage,    // a page came out: number
        kInfoStatus,     // answer to INFO STATUS: code, display, online
        kInfoConfig,     // answer to INFO CONFIG: toners
        kInfoPagecount,  // answer to INFO PAGECOUNT: number
        kInfoId,         // answer to INFO ID: text
        kEcho,           // answer to ECHO: text (the words after "ECHO ")
        kOther,          // any other well-formed reply (kept out of the way)
    };
    Kind kind = Kind::kOther;
    int code = 0;                   // CODE=; 0 when absent or not a number of 5 digits
    std::string display;            // DISPLAY= without its quotes, printable characters only
    std::optional<bool> online;     // ONLINE=TRUE/FALSE
    std::string jobEvent;           // "START", "END", "CANCELED", ... (upper case)
    std::string jobName;            // NAME= without its quotes, printable characters only
    std::optional<long> number;     // see the kinds; a number 0 to 999999999 only
    std::string pagesText;          // PAGES= of a job event as it came, printable characters only
    std::vector<TonerLevel> toners; // at most kMaxToners
    std::string text;               // printable characters only
};

// Bounds of what one reply may hold.
inline constexpr std::size_t kMaxReplyBytes = 8192;  // "@PJL" up to the form feed
inline constexpr std::size_t kMaxLineBytes = 256;    // a longer line is cut there
inline constexpr std::size_t kMaxToners = 8;
inline constexpr std::size_t kMaxTextBytes = 128;    // display, names, echo and id texts

// Splits the bytes a printer sends into replies. Bytes may come in any
// pieces; a reply is handed out once its form feed has arrived.
class ReplyParser {
public:
    // Takes `bytes`; every reply they complete is appended to `out`.
    void Feed(std::string_view bytes, std::vector<Reply>& out);

    // Bytes skipped so far: noise between replies, and replies dropped for
    // their length or form.
    std::size_t skipped() const { return skipped_; }

private:
    std::string pending_;  // the reply being read, from its "@PJL"
    bool dropping_ = false;  // inside a reply too long to keep, until its form feed
    std::size_t skipped_ = 0;
};

// `text` as a reply's texts hold it: printable ASCII only, at most
// kMaxTextBytes (what a name sent to the printer comes back as).
std::string PrintableText(std::string_view text);

// Parses one complete reply (from "@PJL" up to, not including, its form
// feed; line ends "\r\n" or "\n"). nullopt when it is not a reply.
std::optional<Reply> ParseReply(std::string_view text);

}  // namespace zxpjl
