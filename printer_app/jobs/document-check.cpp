// Checks of a PDF before it is printed, for faults Ghostscript would paper
// over or should never see: a PDF cut short (Ghostscript repairs it and
// prints what it finds) and a PostScript program sent as PDF.
#include "jobs/document-check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "unique-handle.h"

namespace {

// How far from the end a PDF's "%%EOF" may stand (trailing junk is common),
// and from the start its "%PDF-".
constexpr off_t kPdfTailSize = 1024;
constexpr std::size_t kPdfHeadSize = 1024;

// A UTF-8 byte-order mark, which some programs write before "%PDF-".
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether `head` begins like a PDF: "%PDF-" first, with at most a
// byte-order mark and white space (as PDF counts it) before it. Anything
// else before it (a PostScript program carrying a PDF, say) is no PDF.
bool BeginsLikePdf(std::string_view head) {
    if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
    const std::size_t start = head.find_first_not_of(std::string_view(" \t\r\n\f\0", 6));
    return start != std::string_view::npos && head.substr(start).starts_with("%PDF-");
}

}  // namespace

std::string CheckPdf(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) return "Unable to read the document";
    // A PostScript program sent as PDF, even one that carries a PDF, is
    // refused (the renderer reads a PDF only as PDF besides).
    std::string head(std::min<std::size_t>(kPdfHeadSize, static_cast<std::size_t>(info.st_size)), '\0');
    if (::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
        return "Unable to read the document";
    }
    if (!BeginsLikePdf(head)) {
        return head.starts_with("%!") ? "The document is PostScript, not a PDF (it does not begin with %PDF-)"
                                      : "The document is not a PDF (it does not begin with %PDF-)";
    }
    off_t start = info.st_size > kPdfTailSize ? info.st_size - kPdfTailSize : 0;
    std::string tail(static_cast<std::size_t>(info.st_size - start), '\0');
    if (::pread(fd.get(), tail.data(), tail.size(), start) != static_cast<ssize_t>(tail.size())) {
        return "Unable to read the document";
    }
    if (tail.find("%%EOF") == std::string::npos) return "The PDF document is incomplete (it has no end-of-file mark)";
    return {};
}
