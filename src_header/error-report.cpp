// Numbered error messages and the debug log.
#include "zxfiletool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Message of each code, with and without its text; nullptr where a code
// always uses the other form.
struct ErrorText {
    const char* withText;
    const char* withoutText;
};

constexpr ErrorText kErrorTexts[] = {
    {nullptr, nullptr},                                                       // 0
    {"Error: %s :cannot open file !!\n", "Error: cannot open file !!\n"},     // 1
    {"Error: %s :invalid option !!\n", "Error: invalid option !!\n"},         // 2
    {nullptr, "Error: exception handling !!\n"},                              // 3
    {nullptr, "Error: section not found !!\n"},                               // 4
    {nullptr, "Error: invalid printer name at rc-file !!\n"},                 // 5
    {"Error: %s :invalid format found in paperinf !!\n", nullptr},            // 6
    {"Error: %s: paper info not found in paperinf !!\n", nullptr},            // 7
    {"Error: %s: this model is not supported !!\n", nullptr},                 // 8
    {nullptr, "Error: memory allocation failed !!\n"},                        // 9
    {nullptr, "Error: error occurred at print phase !!\n"},                   // 10
    {"Error: %s :prohibited item is selected !!\n", "Error: prohibited item is selected !!\n"},  // 11
    {"Error: %s :out of setting range !!\n", "Error: out of setting range !!\n"},                // 12
};

// The debug log stream, opened on first use and kept for the process.
FILE* g_DebugLog = nullptr;

// Where this thread's error messages go instead of standard error, while a
// CapturedErrors lives.
thread_local std::string* t_ErrorSink = nullptr;

// Writes one message to the thread's sink or to standard error.
[[gnu::format(printf, 1, 0)]] void EmitError(const char* format, const char* text) {
    if (t_ErrorSink == nullptr) {
        std::fprintf(stderr, format, text);
        return;
    }
    int size = std::snprintf(nullptr, 0, format, text);
    if (size <= 0) return;
    std::string message(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(message.data(), message.size(), format, text);
    message.pop_back();
    t_ErrorSink->append(message);
}

}  // namespace

CapturedErrors::CapturedErrors(std::string& sink) : previous_(t_ErrorSink) { t_ErrorSink = &sink; }

CapturedErrors::~CapturedErrors() { t_ErrorSink = previous_; }

unsigned PrintError(unsigned code, const char* text) {
    if (code == 0 || code >= sizeof kErrorTexts / sizeof kErrorTexts[0]) return code;
    const ErrorText& entry = kErrorTexts[code];
    if (entry.withText != nullptr && (text != nullptr || entry.withoutText == nullptr)) {
        // Codes 6, 7 and 8 always take a text; without one the text is empty.
        EmitError(entry.withText, text != nullptr ? text : "");
    } else {
        EmitError("%s", entry.withoutText);
    }
    return code;
}

FILE* OpenDebugLog(const char* path) {
    // Never follow a symlink planted at the well-known path.
    int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "a+");
    if (file == nullptr) ::close(fd);
    return file;
}

int WriteDebugLog(const char* format, ...) {
    if (g_DebugLog == nullptr) {
        g_DebugLog = OpenDebugLog(kDebugLogPath);
        if (g_DebugLog == nullptr) {
            std::fprintf(stderr, "\n!!! log file open error.!!! [%s]\n", kDebugLogPath);
            return -1;
        }
    }
    va_list args;
    va_start(args, format);
    int written = std::vfprintf(g_DebugLog, format, args);
    va_end(args);
    if (written < 0 || std::fflush(g_DebugLog) != 0) {
        std::fprintf(stderr, "\n!!! log file write error.!!! [%s]\n", kDebugLogPath);
        return -1;
    }
    return written;
}
