/*
 * Writes one preview at a time through libpng: Begin opens the file and sets up its shaper, Rows
 * passes decoded rows through the shaper into the file, and End writes what the shaper held back
 * and closes the file. libpng reports errors by a long jump, which StartImage, WriteRow and
 * FinishImage turn into a false return; File then throws OutputError from ordinary C++ code. File
 * owns the unfinished output, so dropping it before Finish has succeeded removes the file from
 * disk.
 */
#include "png-writer.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "unique-handle.h"

namespace {

constexpr uint32_t kMaxPngHeight = 0x7fffffff;

// libpng reports errors here: the text is kept for the caller and control
// goes back to the setjmp of the call that failed.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    text->assign(message);
    png_longjmp(png, 1);
}

// Warnings do not stop a preview and are not shown.
void OnPngWarning(png_structp, png_const_charp) {}

// The steps below hold nothing that needs a destructor, so that libpng may
// jump out of them. Each returns false when libpng failed.
bool StartImage(png_structp png, png_infop info, FILE* file, uint32_t width, uint32_t height, int colorType) {
    // Each step sets its own jump target, since the one from an earlier step is dead once that
    // function has returned.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Must come before png_set_IHDR, which checks the size against these limits; libpng's usual
    // limit of a million rows would refuse longer pages.
    png_set_user_limits(png, kMaxDecodedWidth, kMaxPngHeight);
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool WriteRow(png_structp png, const uint8_t* row, uint32_t count) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (uint32_t i = 0; i < count; ++i) png_write_row(png, row);
    return true;
}

bool FinishImage(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

// One preview file being written. Removed unless Finish() succeeded.
class PngPages::File {
public:
    explicit File(std::string path) : path_(std::move(path)) {}
    ~File() {
        if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
        // When fopen failed, created_ is false and whatever stands at the path is left alone.
        if (created_ && !finished_) {
            stream_.reset();
            ::unlink(path_.c_str());
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Open(const PageHeader& header, uint32_t width, uint32_t height) {
        stream_.reset(std::fopen(path_.c_str(), "wbe"));
        if (!stream_) Fail(std::strerror(errno));
        created_ = true;
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, OnPngError, OnPngWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (info_ == nullptr) Fail("out of memory");
        int colorType = header.colorSpace == kColorSpaceSRGB ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
        if (!StartImage(png_, info_, stream_.get(), width, height, colorType)) Fail(error_);
    }

    void Rows(const uint8_t* row, uint32_t count) {
        if (!WriteRow(png_, row, count)) Fail(error_);
    }

    void Finish() {
        if (!FinishImage(png_, info_)) Fail(error_);
        // Buffered bytes may fail to reach the disk only now, for instance when it is full, so
        // finished_ waits for both the flush and the close.
        if (std::fflush(stream_.get()) != 0 || std::ferror(stream_.get())) Fail(std::strerror(errno));
        // release() gives the stream up first, so that the destructor does not close it again when
        // fclose fails.
        if (std::fclose(stream_.release()) != 0) Fail(std::strerror(errno));
        finished_ = true;
    }

    [[noreturn]] void Fail(const std::string& reason) {
        throw OutputError("cannot write " + path_ + ": " + reason);
    }

private:
    std::string path_;
    UniqueFile stream_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    // libpng holds the address of this string from Open on, so a File must stay in place; PngPages
    // moves only the pointer to it.
    std::string error_;
    bool created_ = false;
    bool finished_ = false;
};

std::string PngPageName(const std::string& prefix, uint64_t number) {
    char digits[24];
    // Page 7 gives "007" and page 1234 gives "1234"; the largest number has 20 digits and fits.
    std::snprintf(digits, sizeof digits, "%03llu", static_cast<unsigned long long>(number));
    return prefix + "-" + digits + ".png";
}

PngPages::PngPages(std::string prefix) : prefix_(std::move(prefix)) {}

// Defined here because unique_ptr can delete a File only where that class is complete.
PngPages::~PngPages() = default;

void PngPages::Begin(const PageInfo& page, uint32_t maxWidth, bool unturn) {
    file_.reset();
    shaper_.reset();
    std::string path = PngPageName(prefix_, page.number);
    const PageHeader& h = page.header;
    if (h.width > kMaxDecodedWidth) {
        throw OutputError("cannot write " + path + ": the page is too large for a PNG preview (" +
                          std::to_string(h.width) + "x" + std::to_string(h.height) + " pixels)");
    }
    // Built before the file is created, so that a page refused for its height leaves nothing on
    // disk.
    auto shaper = std::make_unique<PreviewShaper>(h.width, h.height, h.colorSpace == kColorSpaceSRGB ? 3 : 1,
                                                  maxWidth, unturn);
    if (shaper->OutHeight() > kMaxPngHeight) {
        throw OutputError("cannot write " + path + ": the page is too large for a PNG preview (" +
                          std::to_string(h.width) + "x" + std::to_string(h.height) + " pixels)");
    }
    file_ = std::make_unique<File>(std::move(path));
    // The test above makes the cast of the 64-bit height lossless. If Open throws, file_ keeps the
    // file until Discard, the next Begin or the destructor drops it.
    file_->Open(h, shaper->OutWidth(), static_cast<uint32_t>(shaper->OutHeight()));
    shaper_ = std::move(shaper);
}

void PngPages::Rows(const uint8_t* row, uint32_t count) {
    if (!file_) return;
    try {
        shaper_->Rows(row, count, [this](const uint8_t* out, uint32_t n) { file_->Rows(out, n); });
    } catch (const std::length_error& error) {
        file_->Fail(error.what());
    }
}

void PngPages::End() {
    if (!file_) return;
    // Held in a local, so that the file is closed, and removed after a failure, however this
    // function is left.
    std::unique_ptr<File> file = std::move(file_);
    shaper_->Finish([&file](const uint8_t* out, uint32_t n) { file->Rows(out, n); });
    shaper_.reset();
    file->Finish();
}

void PngPages::Discard() {
    file_.reset();
    shaper_.reset();
}
