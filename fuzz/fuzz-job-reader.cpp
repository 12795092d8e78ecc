// zxjobinfo's job reader on arbitrary jobs, twice: with the report sink
// (report to /dev/null) and with a sink that takes the decoded rows, checks
// that every page it ends got exactly its Height rows, and shapes them into
// a reduced, turned preview that must get exactly its own height.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "byte-source.h"
#include "fuzz-support.h"
#include "job-reader.h"
#include "job-report.h"
#include "preview-shaper.h"

namespace {

class RowCountSink : public JobSink {
public:
    explicit RowCountSink(uint32_t previewWidth) : previewWidth_(previewWidth) {}

    void BeginPage(const PageInfo& page) override {
        if (open_) std::abort();
        open_ = true;
        rows_ = 0;
        previewRows_ = 0;
        bytesPerLine_ = page.header.bytesPerLine;
        pixelSize_ = page.header.PixelSize();
        shaper_.emplace(page.header.width, page.header.height, page.header.PixelSize(), previewWidth_, true);
    }
    bool WantsPixels() const override { return true; }
    void Rows(const uint8_t* row, uint32_t count) override {
        if (!open_ || count == 0) std::abort();
        // Touch the row so that the sanitizers see a short buffer.
        if (bytesPerLine_ > 0) checksum_ += row[0] + row[bytesPerLine_ - 1];
        rows_ += count;
        shaper_->Rows(row, count, [this](const uint8_t* out, uint32_t n) { Preview(out, n); });
    }
    void EndPage(const PageInfo& page) override {
        if (!open_ || rows_ != page.header.height) std::abort();
        shaper_->Finish([this](const uint8_t* out, uint32_t n) { Preview(out, n); });
        if (previewRows_ != shaper_->OutHeight()) std::abort();
        open_ = false;
    }
    void AbortPage() override { open_ = false; }
    void End(const JobTotals&) override {
        if (open_) std::abort();
    }

private:
    void Preview(const uint8_t* row, uint32_t count) {
        if (count == 0) std::abort();
        checksum_ += row[0] + row[shaper_->OutWidth() * pixelSize_ - 1];
        previewRows_ += count;
    }

    uint32_t previewWidth_;
    std::optional<PreviewShaper> shaper_;
    uint64_t previewRows_ = 0;
    bool open_ = false;
    uint64_t rows_ = 0;
    uint32_t bytesPerLine_ = 0;
    unsigned pixelSize_ = 0;
    unsigned checksum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view job(reinterpret_cast<const char*>(data), size);
    {
        ByteSource source(job);
        ReportSink report(stdout, nullptr);
        (void)ReadJob(source, report);
    }
    ByteSource source(job);
    RowCountSink rows(static_cast<uint32_t>(size % 50));  // 0: full size
    JobResult result = ReadJob(source, rows);
    if (result.status == JobStatus::kReadFailed) std::abort();  // memory cannot fail to read
    return 0;
}
