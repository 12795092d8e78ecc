// Checks of a PDF before it is printed, for faults Ghostscript would paper
// over or should never see: a PDF cut short (Ghostscript repairs it and
// prints what it finds) and a PostScript program sent as PDF.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "printer-app.h"
#include "unique-handle.h"

namespace {

// How far from the end a PDF's "%%EOF" may stand (trailing junk is common),
// and from the start its "%PDF-".
constexpr off_t kPdfTailSize = 1024;
constexpr std::size_t kPdfHeadSize = 1024;

}  // namespace

std::string CheckPdf(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) return "Unable to read the document";
    off_t start = info.st_size > kPdfTailSize ? info.st_size - kPdfTailSize : 0;
    std::string tail(static_cast<std::size_t>(info.st_size - start), '\0');
    if (::pread(fd.get(), tail.data(), tail.size(), start) != static_cast<ssize_t>(tail.size())) {
        return "Unable to read the document";
    }
    if (tail.find("%%EOF") == std::string::npos) return "The PDF document is incomplete (it has no end-of-file mark)";
    // A PostScript program sent as PDF would run as one: refused.
    std::string head(std::min<std::size_t>(kPdfHeadSize, static_cast<std::size_t>(info.st_size)), '\0');
    if (::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
        return "Unable to read the document";
    }
    if (head.find("%PDF-") == std::string::npos) return "The document is not a PDF";
    return {};
}

JobLimits& Limits() {
    static JobLimits limits;
    return limits;
}
