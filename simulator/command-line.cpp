/*
 * Turns the argument list into an Options value by way of one table, where an option has its name,
 * whether it takes a value, and a setter that checks the text and stores it. ParseCommandLine
 * looks up each argument, obtains its value and calls the setter. A setter returns an empty string
 * for success or a phrase such as "needs a path", which the parser puts after the option's name.
 * Parsing stops at the first error or help request, and what was stored before that stays in the
 * result.
 */
#include "command-line.h"

#include <arpa/inet.h>

#include <string_view>

#include "text.h"

// This text is kept by hand, apart from the kOptions table: a new option needs an entry there and
// a line here, and a changed limit or default must be changed in both places.
const char* const kUsage =
    "usage: zxprinter-sim [options]\n"
    "  --listen ADDR:PORT          the print port (default 127.0.0.1:9100; port 0 picks one)\n"
    "  --control ADDR:PORT         the control interface (default: none; port 0 picks one)\n"
    "  --ready-file FILE           written with \"<print port> <control port or 0>\" once both listen\n"
    "  --output-dir DIR            keep each whole job as DIR/job-NNNN.prn\n"
    "  --model NAME                the model it plays (default xy100)\n"
    "  --paper-out                 starts with the tray empty\n"
    "  --paper-out-at-page N       the tray runs empty when page N of a job is about to print (once)\n"
    "  --paper-out-for-job NAME    the tray runs empty when the job named NAME (or \"N@HOST NAME\")\n"
    "                              is about to print (once)\n"
    "  --jam-at-page N             a jam when page N of a job is about to print (once)\n"
    "  --door-open                 starts with the door open\n"
    "  --toner K=80,C=60,M=55,Y=5  toner levels in percent or \"unknown\" (default 100 each)\n"
    "  --no-toner-report           INFO CONFIG has no TONER block\n"
    "  --offline                   starts offline: connections are refused\n"
    "  --drop-at-page N            closes the connection abruptly when page N of a job begins\n"
    "  --drop-at-byte N            closes the connection abruptly once N bytes of a job have been read\n"
    "  --drop-times K              the drop options drop the first K jobs that reach them (default 1)\n"
    "  --stall-at-byte N           stops reading a connection once N bytes of a job have been read (once)\n"
    "  --foreign-job-end-at-page N a job's page N also brings the END event of another host's job\n"
    "  --job-end-pages TEXT        END events report PAGES=TEXT instead of the pages printed\n"
    "  --read-rate BYTES           reads at most BYTES bytes a second from a connection\n"
    "  --page-time MS              each page takes MS milliseconds to print (default 0)\n"
    "  --no-status                 never answers PJL status\n"
    "  --idle-timeout SECONDS      closes a connection that sends nothing for so long (default 300; 0: never)\n"
    "  --max-connections N         print connections served at once, the others wait (default 1)\n"
    "  --log FILE                  the log (default standard error)\n"
    "  --help                      this text\n";

namespace {

// Reads an option's value into the options; returns what is wrong, or "".
using Setter = std::string (*)(Options&, std::string_view);

// When takesValue is false, the parser refuses "--name=value" and calls the setter with an empty
// text, so such a setter can ignore its second argument.
struct OptionEntry {
    std::string_view name;
    bool takesValue;
    Setter set;
};

// Also the upper bound for --drop-times.
constexpr uint64_t kMaxPage = 1000000000;
// 2 to the power of 40, which the error text prints as 1099511627776.
constexpr uint64_t kMaxJobByte = uint64_t{1} << 40;
constexpr std::size_t kMaxEndPagesText = 64;

// Nothing is looked up by name here. The buffer has the 16 bytes of an IPv6 address, IPv4 uses 4
// of them, and the converted address is dropped because only the verdict counts.
bool NumericHost(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// "ADDR:PORT", "[IPV6]:PORT" or "localhost:PORT".
std::string ParseEndpoint(std::string_view text, Endpoint& out) {
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:9100"
    // splits into "[::1]" and "9100", and the brackets are then taken off.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return "needs ADDR:PORT";
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // The bound of 65535 is what lets the port be cast to uint16_t below without losing bits.
    std::optional<uint64_t> port = ParseNumber(text.substr(colon + 1), 65535);
    if (!port) return "the port must be a number from 0 to 65535";
    // The one name accepted is replaced before the check, because NumericHost would refuse it.
    std::string name = host == "localhost" ? "127.0.0.1" : std::string(host);
    if (!NumericHost(name)) return "the address must be a numeric IPv4 or IPv6 address";
    // Assigned only after both parts have passed, so a refused text leaves the previous endpoint
    // in place.
    out = Endpoint{std::move(name), static_cast<uint16_t>(*port)};
    return "";
}

// Pages count from 1, so 0 is refused with the same message as a text that is no number.
std::string SetPage(uint64_t& out, std::string_view text) {
    std::optional<uint64_t> page = ParseNumber(text, kMaxPage);
    if (!page || *page == 0) return "needs a page number from 1";
    out = *page;
    return "";
}

// A byte count of a job, from 1.
std::string SetByte(uint64_t& out, std::string_view text) {
    std::optional<uint64_t> byte = ParseNumber(text, kMaxJobByte);
    if (!byte || *byte == 0) return "needs a byte count from 1 to " + std::to_string(kMaxJobByte);
    out = *byte;
    return "";
}

// Any printable ASCII text, at most kMaxEndPagesText bytes: it goes on a
// reply line as it is.
std::string SetJobEndPages(Options& o, std::string_view text) {
    if (text.empty() || text.size() > kMaxEndPagesText) {
        return "needs a text of 1 to " + std::to_string(kMaxEndPagesText) + " bytes";
    }
    for (char c : text) {
        // This holds whether char is signed or not: the byte 0xC3 is -61 or 195, and so fails
        // either the first comparison or the second.
        if (c < 0x20 || c > 0x7e) return "takes printable ASCII characters only";
    }
    o.jobEndPages = text;
    return "";
}

// The cast is not checked, so `max` must fit in T. Zero is accepted here; an option that needs at
// least 1 tests for it after the call.
template <typename T>
std::string SetNumber(T& out, std::string_view text, uint64_t max) {
    std::optional<uint64_t> value = ParseNumber(text, max);
    if (!value) return "needs a number from 0 to " + std::to_string(max);
    out = static_cast<T>(*value);
    return "";
}

// "K=80,C=60,M=55,Y=5": any of the four, each at most once.
std::string SetToner(Options& o, std::string_view text) {
    // Starts afresh with each call, so a toner may be named again in a second --toner. Toners that
    // are not named keep their level: "--toner K=80 --toner C=60" sets both.
    std::array<bool, 4> seen{};
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        // Without a comma the position is npos, and substr then takes all that is left.
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // Three characters are the least an item can have, as in "K=5". The size test comes first
        // so that item[0] and item[1] exist; it also refuses the empty item in "K=80,,C=60".
        if (item.size() < 3 || item[1] != '=') return "needs COLOUR=LEVEL items (K, C, M, Y) separated by commas";
        std::size_t index = 0;
        while (index < kToners.size() && kToners[index].letter != AsciiUpper(item[0])) ++index;
        if (index == kToners.size()) return "knows the toners K, C, M and Y";
        if (seen[index]) return "names a toner twice";
        std::optional<int> level = ParseTonerLevel(item.substr(2));
        if (!level) return "needs levels from 0 to 100 or \"unknown\"";
        seen[index] = true;
        o.toner[index] = *level;
        // A trailing comma leaves nothing to read, so the loop would end as if all were well;
        // "K=80," is therefore refused here, after K has been stored.
        if (comma != std::string_view::npos && text.empty()) return "ends with a comma";
    }
    return "";
}

// The ranges are compared directly rather than with the locale's character classes, so accented
// letters are refused everywhere.
std::string SetModel(Options& o, std::string_view text) {
    if (text.empty() || text.size() > 32) return "needs a name of 1 to 32 characters";
    for (char c : text) {
        bool good = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
        if (!good) return "takes letters, digits, '-' and '_' only";
    }
    o.model = text;
    return "";
}

std::string SetPath(std::string& out, std::string_view text) {
    if (text.empty()) return "needs a path";
    out = text;
    return "";
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in Setter.
// Those with several returns spell out std::string, because a lambda's returns must all deduce the
// same type.
constexpr OptionEntry kOptions[] = {
    {"--listen", true, [](Options& o, std::string_view v) { return ParseEndpoint(v, o.listen); }},
    {"--control", true,
     [](Options& o, std::string_view v) {
         // Parsed into a local first, so that o.control is touched only by a valid endpoint.
         Endpoint endpoint;
         std::string error = ParseEndpoint(v, endpoint);
         if (error.empty()) o.control = endpoint;
         return error;
     }},
    {"--ready-file", true, [](Options& o, std::string_view v) { return SetPath(o.readyFile, v); }},
    {"--output-dir", true, [](Options& o, std::string_view v) { return SetPath(o.outputDir, v); }},
    {"--model", true, SetModel},
    {"--paper-out", false, [](Options& o, std::string_view) { return (o.paperOut = true, std::string()); }},
    {"--paper-out-at-page", true, [](Options& o, std::string_view v) { return SetPage(o.paperOutAtPage, v); }},
    {"--paper-out-for-job", true,
     [](Options& o, std::string_view v) {
         if (v.empty() || v.size() > 255) return std::string("--paper-out-for-job needs a job name of 1 to 255 bytes");
         o.paperOutForJob = v;
         return std::string();
     }},
    {"--jam-at-page", true, [](Options& o, std::string_view v) { return SetPage(o.jamAtPage, v); }},
    {"--door-open", false, [](Options& o, std::string_view) { return (o.doorOpen = true, std::string()); }},
    {"--toner", true, SetToner},
    {"--no-toner-report", false,
     [](Options& o, std::string_view) { return (o.noTonerReport = true, std::string()); }},
    {"--offline", false, [](Options& o, std::string_view) { return (o.offline = true, std::string()); }},
    {"--drop-at-page", true, [](Options& o, std::string_view v) { return SetPage(o.dropAtPage, v); }},
    {"--drop-at-byte", true, [](Options& o, std::string_view v) { return SetByte(o.dropAtByte, v); }},
    {"--drop-times", true,
     [](Options& o, std::string_view v) {
         std::optional<uint64_t> times = ParseNumber(v, kMaxPage);
         if (!times || *times == 0) return std::string("needs a number of jobs from 1");
         o.dropTimes = *times;
         return std::string();
     }},
    {"--stall-at-byte", true, [](Options& o, std::string_view v) { return SetByte(o.stallAtByte, v); }},
    {"--foreign-job-end-at-page", true,
     [](Options& o, std::string_view v) { return SetPage(o.foreignJobEndAtPage, v); }},
    {"--job-end-pages", true, SetJobEndPages},
    {"--read-rate", true,
     [](Options& o, std::string_view v) {
         // A zero passes SetNumber and is already stored when the next line refuses it, so the
         // options must not be used once an error is reported.
         std::string error = SetNumber(o.readRate, v, uint64_t{1} << 40);
         return error.empty() && o.readRate == 0 ? std::string("needs at least 1 byte a second") : error;
     }},
    {"--page-time", true, [](Options& o, std::string_view v) { return SetNumber(o.pageTimeMs, v, 3600000); }},
    {"--no-status", false, [](Options& o, std::string_view) { return (o.noStatus = true, std::string()); }},
    {"--idle-timeout", true, [](Options& o, std::string_view v) { return SetNumber(o.idleTimeoutSec, v, 86400); }},
    {"--max-connections", true,
     [](Options& o, std::string_view v) {
         std::string error = SetNumber(o.maxConnections, v, 256);
         return error.empty() && o.maxConnections == 0 ? std::string("needs at least 1") : error;
     }},
    {"--log", true, [](Options& o, std::string_view v) { return SetPath(o.logFile, v); }},
};

}  // namespace

// The caller has to look at `help` and `error` before using the options. An option may be
// repeated, and a later plain value replaces the earlier one.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Order matters: "--help --bogus" asks for help, while "--bogus --help" reports the
        // unknown option. After an option that takes a value, "--help" is that value.
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            return result;
        }
        // "--name value" or "--name=value".
        std::string_view name = arg.substr(0, arg.find('='));
        const OptionEntry* option = nullptr;
        // The search runs to the end of the table, so names there must be unique: of two equal
        // ones the last would win.
        for (const OptionEntry& candidate : kOptions) {
            if (candidate.name == name) option = &candidate;
        }
        if (option == nullptr) {
            result.error = "unknown option " + std::string(arg);
            return result;
        }
        std::string_view value;
        // A shorter name means that there was a '='. The split is at the first one, so
        // "--toner=K=80,C=60" gives the value "K=80,C=60", and "--log=" gives an empty value,
        // which SetPath refuses.
        if (name.size() < arg.size()) {
            if (!option->takesValue) {
                result.error = std::string(name) + " takes no value";
                return result;
            }
            value = arg.substr(name.size() + 1);
        } else if (option->takesValue) {
            if (i + 1 == argc) {
                result.error = std::string(name) + " needs a value";
                return result;
            }
            // Advancing i here keeps the loop from reading the value as an option. It is taken as
            // it stands, even when it begins with "--".
            value = argv[++i];
        }
        std::string error = option->set(result.options, value);
        if (!error.empty()) {
            result.error = std::string(name) + " " + error;
            return result;
        }
    }
    return result;
}
