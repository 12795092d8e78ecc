// Checks of a document before it is printed, for faults the decoders would
// paper over: a PDF cut short (Ghostscript repairs it and prints what it
// finds) and a JPEG with bad data (libjpeg warns and fills in grey).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "printer-app.h"
#include "unique-handle.h"

namespace {

// How far from the end a PDF's "%%EOF" may stand (trailing junk is common),
// and from the start its "%PDF-".
constexpr off_t kPdfTailSize = 1024;
constexpr std::size_t kPdfHeadSize = 1024;

// Turns libjpeg's errors and warnings into a jump back with the message.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    std::string message;
};

extern "C" void OnJpegError(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    errors->message = text;
    std::longjmp(errors->jump, 1);
}

extern "C" void OnJpegMessage(j_common_ptr info, int level) {
    // Level -1 is a warning: corrupt data that libjpeg would go past.
    if (level < 0) OnJpegError(info);
}

// Decodes the whole JPEG (at 1/8 scale: the coded data is still all read).
// Returns "" or libjpeg's message. No C++ object with a destructor lives
// between setjmp and longjmp.
std::string DecodeJpeg(FILE* file, std::vector<unsigned char>& row) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnJpegError;
    errors.manager.emit_message = OnJpegMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return errors.message;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    row.resize(static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return {};
}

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

std::string CheckJpeg(const std::string& path) {
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return "Unable to read the document";
    std::vector<unsigned char> row;
    std::string error = DecodeJpeg(file.get(), row);
    if (!error.empty()) return "The JPEG image is damaged: " + error;
    return {};
}
