// Splitting a printer's bytes into replies, and reading one reply. Every
// field is checked: the printer's bytes are outside input.
#include "pjl-reply.h"

#include <algorithm>

#include "pjl-text.h"

namespace zxpjl {

namespace {

constexpr std::string_view kReplyStart = "@PJL";
constexpr char kFormFeed = '\f';
// Number tests this after each digit, so leading zeros don't count against it: 0000000000012 reads
// as 12, while 1000000000 is refused.
constexpr long kMaxNumber = 999999999;

std::string Printable(std::string_view text) { return PrintableText(text); }

// A quoted value without its quotes (up to the closing one); an unquoted
// value as it is.
std::string Unquote(std::string_view value) {
    value = Trim(value);
    if (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
        std::size_t close = value.find('"');
        // Without a closing quote the rest of the line is kept, since SplitLines may have cut a
        // long line before its quote.
        if (close != std::string_view::npos) value = value.substr(0, close);
    }
    return Printable(value);
}

// A number 0 to kMaxNumber written in decimal digits only.
std::optional<long> Number(std::string_view text) {
    text = Trim(text);
    // Without this an empty value would pass the loop and read as 0, so a bare "PAGES=" would look
    // like a count.
    if (text.empty()) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMaxNumber) return std::nullopt;
    }
    return value;
}

// A device status code: exactly five digits, the first not 0.
int StatusCode(std::string_view text) {
    text = Trim(text);
    // The length alone would let 00123 through as 123; a sign or a letter is left for Number to
    // refuse. 0 thus stands for "no code".
    if (text.size() != 5 || text.front() == '0') return 0;
    std::optional<long> value = Number(text);
    return value ? static_cast<int>(*value) : 0;
}

std::optional<bool> OnlineFlag(std::string_view text) {
    text = Trim(text);
    if (EqualNoCase(text, "TRUE")) return true;
    if (EqualNoCase(text, "FALSE")) return false;
    return std::nullopt;
}

// Splits "KEY=VALUE"; false when the line has no '='.
bool SplitSetting(std::string_view line, std::string_view& key, std::string_view& value) {
    // Only the first '=' splits, so NAME="a=b" keeps a=b as its value. The key comes back trimmed,
    // the value does not.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    key = Trim(line.substr(0, equals));
    value = line.substr(equals + 1);
    return true;
}

// The lines of a reply, each without its line end and cut at kMaxLineBytes.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The lines are views into `text`, so they last only as long as its buffer; what a Reply keeps
    // is copied into its own strings.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may have no line feed. npos + 1 would wrap to 0, remove nothing and loop
        // forever, hence the size in that case.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // `text` has already moved past the whole line, so the excess is discarded and not read as
        // a line of its own.
        if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
        lines.push_back(line);
    }
    return lines;
}

// The kind of reply that a first line (after "@PJL") names; `rest` keeps
// what follows the kind's words.
Reply::Kind KindOf(std::string_view& rest) {
    std::string_view first = NextWord(rest);
    // Returns before a second word is taken, so the token of "ECHO abc-1" is still in `rest` for
    // ParseReply to store.
    if (EqualNoCase(first, "ECHO")) return Reply::Kind::kEcho;
    std::string_view second = NextWord(rest);
    if (EqualNoCase(first, "USTATUS")) {
        if (EqualNoCase(second, "DEVICE")) return Reply::Kind::kUstatusDevice;
        if (EqualNoCase(second, "TIMED")) return Reply::Kind::kUstatusTimed;
        if (EqualNoCase(second, "JOB")) return Reply::Kind::kUstatusJob;
        if (EqualNoCase(second, "PAGE")) return Reply::Kind::kUstatusPage;
    } else if (EqualNoCase(first, "INFO")) {
        if (EqualNoCase(second, "STATUS")) return Reply::Kind::kInfoStatus;
        if (EqualNoCase(second, "CONFIG")) return Reply::Kind::kInfoConfig;
        if (EqualNoCase(second, "PAGECOUNT")) return Reply::Kind::kInfoPagecount;
        if (EqualNoCase(second, "ID")) return Reply::Kind::kInfoId;
    }
    // USTATUS or INFO with an unknown second word ends here as well: still a reply, but its body
    // is not read.
    return Reply::Kind::kOther;
}

void ReadDeviceStatus(const std::vector<std::string_view>& body, Reply& reply) {
    for (std::string_view line : body) {
        std::string_view key, value;
        if (!SplitSetting(line, key, value)) continue;
        // The last line wins when a key repeats, so a later malformed CODE sets the code back to
        // 0.
        if (EqualNoCase(key, "CODE")) reply.code = StatusCode(value);
        else if (EqualNoCase(key, "DISPLAY")) reply.display = Unquote(value);
        else if (EqualNoCase(key, "ONLINE")) reply.online = OnlineFlag(value);
    }
}

void ReadJobEvent(const std::vector<std::string_view>& body, Reply& reply) {
    for (std::string_view line : body) {
        std::string_view key, value;
        if (SplitSetting(line, key, value)) {
            if (EqualNoCase(key, "NAME")) reply.jobName = Unquote(value);
            else if (EqualNoCase(key, "PAGES")) {
                reply.number = Number(value);
                // Kept beside the number because Number gives nothing for a value that is not
                // plain digits.
                reply.pagesText = Printable(Trim(value));
            }
        } else if (reply.jobEvent.empty()) {
            // A blank line leaves jobEvent empty, so the event is the first line without '=' that
            // has printable text.
            std::string event = Printable(Trim(line));
            std::transform(event.begin(), event.end(), event.begin(), AsciiUpper);
            reply.jobEvent = std::move(event);
        }
    }
}

// A bare number line, or KEY=number with the key `key`.
void ReadCount(const std::vector<std::string_view>& body, std::string_view key, Reply& reply) {
    for (std::string_view line : body) {
        std::string_view name, value;
        if (SplitSetting(line, name, value)) {
            if (EqualNoCase(name, key)) reply.number = Number(value);
        } else if (!Trim(line).empty()) {
            reply.number = Number(line);
        }
        // Unreadable counts don't end the search: after "PAGECOUNT=x" a line "1234" still gives
        // 1234.
        if (reply.number) return;
    }
}

// A toner level: 0 to 100 percent, or UNKNOWN (-1).
std::optional<int> TonerPercent(std::string_view value) {
    value = Trim(value);
    if (EqualNoCase(value, "UNKNOWN")) return -1;
    std::optional<long> number = Number(value);
    // Number refuses a minus sign, so -1 can only come from UNKNOWN.
    if (!number || *number > 100) return std::nullopt;
    return static_cast<int>(*number);
}

// A toner's name: letters, digits and '_' (upper case), 1 to 32 of them.
std::optional<std::string> TonerColor(std::string_view key) {
    if (key.empty() || key.size() > 32) return std::nullopt;
    std::string color;
    for (char c : key) {
        char u = AsciiUpper(c);
        if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')) return std::nullopt;
        color += u;
    }
    return color;
}

// The indented "COLOR=percent" lines under "TONER [n ENUMERATED]".
void ReadToners(const std::vector<std::string_view>& body, Reply& reply) {
    // An unindented line opens or closes the section and indented ones belong to it: "TONER [4
    // ENUMERATED]" followed by an indented "BLACK=80" gives BLACK at 80, while the indented lines
    // of other sections are passed over. An empty line counts as unindented and closes the
    // section.
    bool inToner = false;
    for (std::string_view line : body) {
        bool indented = !line.empty() && IsBlank(line.front());
        if (!indented) {
            std::string_view rest = line;
            std::string_view word = NextWord(rest);
            rest = Trim(rest);
            inToner = EqualNoCase(word, "TONER") && (rest.empty() || rest.front() == '[');
            continue;
        }
        if (!inToner || reply.toners.size() == kMaxToners) continue;
        std::string_view key, value;
        if (!SplitSetting(line, key, value)) continue;
        std::optional<std::string> color = TonerColor(key);
        std::optional<int> percent = TonerPercent(value);
        if (!color || !percent) continue;
        // The first level of a colour stays and repeats are ignored, so they don't use up
        // kMaxToners either.
        bool known = std::any_of(reply.toners.begin(), reply.toners.end(),
                                 [&](const TonerLevel& toner) { return toner.color == *color; });
        if (!known) reply.toners.push_back({std::move(*color), *percent});
    }
}

}  // namespace

std::optional<Reply> ParseReply(std::string_view text) {
    if (text.size() > kMaxReplyBytes) return std::nullopt;
    // This also guarantees a first line of at least four bytes, which lines.front() and the substr
    // below rely on.
    if (text.substr(0, kReplyStart.size()) != kReplyStart) return std::nullopt;
    std::vector<std::string_view> lines = SplitLines(text);
    std::string_view rest = lines.front().substr(kReplyStart.size());
    if (!rest.empty() && !IsBlank(rest.front())) return std::nullopt;  // "@PJLX" is no reply

    Reply reply;
    reply.kind = KindOf(rest);
    std::vector<std::string_view> body(lines.begin() + 1, lines.end());
    switch (reply.kind) {
        case Reply::Kind::kUstatusDevice:
        case Reply::Kind::kUstatusTimed:
        case Reply::Kind::kInfoStatus:
            ReadDeviceStatus(body, reply);
            break;
        case Reply::Kind::kUstatusJob:
            ReadJobEvent(body, reply);
            break;
        case Reply::Kind::kUstatusPage:
            ReadCount(body, "PAGE", reply);
            break;
        case Reply::Kind::kInfoPagecount:
            ReadCount(body, "PAGECOUNT", reply);
            break;
        case Reply::Kind::kInfoConfig:
            ReadToners(body, reply);
            break;
        case Reply::Kind::kInfoId:
            for (std::string_view line : body) {
                if (Trim(line).empty()) continue;
                reply.text = Unquote(line);
                break;
            }
            break;
        case Reply::Kind::kEcho:
            reply.text = Printable(Trim(rest));
            break;
        case Reply::Kind::kOther:
            break;
    }
    return reply;
}

void ReplyParser::Feed(std::string_view bytes, std::vector<Reply>& out) {
    // The state between calls is `dropping_` and the length of `pending_`: under four bytes it is
    // a partly matched "@PJL", from four on a reply being collected. That is why a reply may be
    // split at any byte.
    for (char c : bytes) {
        if (dropping_) {
            // A reply over its bound: everything up to its form feed goes.
            ++skipped_;
            if (c == kFormFeed) dropping_ = false;
            continue;
        }
        if (pending_.size() < kReplyStart.size()) {
            // Looking for "@PJL": a byte that does not go on with it is noise.
            if (c == kReplyStart[pending_.size()]) {
                pending_ += c;
                continue;
            }
            // The byte that broke the match may itself start a marker: in "@P@PJL" the first two
            // bytes are skipped and the second '@' begins anew. Looking back no further is enough,
            // as '@' occurs only at the marker's front.
            skipped_ += pending_.size();
            pending_.clear();
            if (c == kReplyStart.front()) pending_ += c;
            else ++skipped_;
            continue;
        }
        if (c == kFormFeed) {
            std::optional<Reply> reply = ParseReply(pending_);
            // The form feed never enters `pending_`, so a refused reply counts one byte more than
            // it holds.
            if (reply) out.push_back(std::move(*reply));
            else skipped_ += pending_.size() + 1;
            pending_.clear();
            continue;
        }
        pending_ += c;
        // A new "@PJL" inside a reply: the one before was cut short.
        std::size_t size = pending_.size();
        // The strict comparison leaves out the reply's own marker. With "@PJL INFO@PJL" pending,
        // 13 bytes, 9 are skipped and the new marker's 4 stay as the start of the next reply.
        if (size > kReplyStart.size() &&
            std::string_view(pending_).substr(size - kReplyStart.size()) == kReplyStart) {
            skipped_ += size - kReplyStart.size();
            pending_.erase(0, size - kReplyStart.size());
            continue;
        }
        // Exactly kMaxReplyBytes may wait for a form feed, the same bound as in ParseReply; one
        // more empties the buffer. While dropping, a new "@PJL" is not looked for until the form
        // feed has passed.
        if (pending_.size() > kMaxReplyBytes) {
            skipped_ += pending_.size();
            pending_.clear();
            dropping_ = true;
        }
    }
}

std::string PrintableText(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The limit counts bytes kept, not bytes read. Non-ASCII bytes fail the range test whether
        // char is signed or not, so a UTF-8 character vanishes whole.
        if (out.size() == kMaxTextBytes) break;
        if (c >= 0x20 && c <= 0x7e) out += c;
    }
    return out;
}

}  // namespace zxpjl
