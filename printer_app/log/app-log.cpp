// The application's log lines, formatted by the C library (see app-log.h).
#include "log/app-log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The longest line handed over; longer ones are cut.
constexpr std::size_t kMaxLogLine = 8192;

// The line `format` and `args` make, as PAPPL's formatter is to copy it:
// control characters and backslashes escaped (\n, \t, \\, \ooo), so that
// no name in it can forge a log line, and every '%' doubled.
std::string Format(const char* format, va_list args) {
    std::string text(kMaxLogLine, '\0');
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    if (length < 0) {
        text = format;  // an encoding error: the format itself says what it was about
    } else {
        text.resize(std::min<std::size_t>(static_cast<std::size_t>(length), kMaxLogLine - 1));
    }
    std::string line;
    line.reserve(text.size() + 16);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%') {
            line += "%%";
        } else if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            line += octal;
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

// The line goes to PAPPL as its format: it has no conversion but "%%".
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

void LogSystem(pappl_system_t* system, pappl_loglevel_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    papplLog(system, level, text.c_str());
}

void LogPrinter(pappl_printer_t* printer, pappl_loglevel_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    papplLogPrinter(printer, level, text.c_str());
}

void LogJob(pappl_job_t* job, pappl_loglevel_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    papplLogJob(job, level, text.c_str());
}

void LogClient(pappl_client_t* client, pappl_loglevel_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    papplLogClient(client, level, text.c_str());
}
