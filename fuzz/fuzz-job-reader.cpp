// zxjobinfo's job reader on arbitrary jobs, twice: with the report sink
// (report to /dev/null) and with a sink that takes the decoded rows and
// checks that every page it ends got exactly its Height rows.
#include <cstdio>
#include <cstdlib>

#include "byte-source.h"
#include "fuzz-support.h"
#include "job-reader.h"
#include "job-report.h"

namespace {

class RowCountSink : public JobSink {
public:
    void BeginPage(const PageInfo& page) override {
        if (open_) std::abort();
        open_ = true;
        rows_ = 0;
        bytesPerLine_ = page.header.bytesPerLine;
    }
    bool WantsPixels() const override { return true; }
    void Rows(const uint8_t* row, uint32_t count) override {
        if (!open_ || count == 0) std::abort();
        // Touch the row so that the sanitizers see a short buffer.
        if (bytesPerLine_ > 0) checksum_ += row[0] + row[bytesPerLine_ - 1];
        rows_ += count;
    }
    void EndPage(const PageInfo& page) override {
        if (!open_ || rows_ != page.header.height) std::abort();
        open_ = false;
    }
    void AbortPage() override { open_ = false; }
    void End(const JobTotals&) override {
        if (open_) std::abort();
    }

private:
    bool open_ = false;
    uint64_t rows_ = 0;
    uint32_t bytesPerLine_ = 0;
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
    RowCountSink rows;
    JobResult result = ReadJob(source, rows);
    if (result.status == JobStatus::kReadFailed) std::abort();  // memory cannot fail to read
    return 0;
}
