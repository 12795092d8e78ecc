#include "job-check.h"

#include <algorithm>

#include "byte-source.h"
#include "job-reader.h"

namespace {

constexpr std::size_t kPadding = 5768;
constexpr std::string_view kSyncWord = "RaS2";

// Where each page lies in the bytes read.
class PageSpans : public JobSink {
public:
    struct Span {
        std::size_t begin = 0, end = 0;
    };
    void EndPage(const PageInfo& page) override {
        std::size_t begin = static_cast<std::size_t>(page.headerOffset);
        spans.push_back({begin, begin + kPwgHeaderSize + static_cast<std::size_t>(page.encodedBytes)});
    }
    std::vector<Span> spans;
};

// Reads `bytes` strictly. Returns the fault text, empty when well formed.
std::string ReadStrictly(std::string_view bytes, PageSpans& spans) {
    ByteSource source(bytes);
    JobResult result = ReadJob(source, spans);
    return result.status == JobStatus::kOk ? std::string() : result.message;
}

// Start of the first run of at least kPadding zero bytes, taken so that the
// run's last kPadding bytes are the padding; npos when there is none.
std::size_t FindPadding(std::string_view out) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\0') {
            ++run;
            continue;
        }
        if (run >= kPadding) return i - kPadding;
        run = 0;
    }
    return run >= kPadding ? out.size() - kPadding : std::string_view::npos;
}

}  // namespace

std::string ReadReference(std::string_view bytes, ReferenceJob& job) {
    PageSpans spans;
    std::string fault = ReadStrictly(bytes, spans);
    if (!fault.empty()) return fault;
    job.bytes = bytes;
    std::size_t enter = bytes.find("@PJL ENTER LANGUAGE=PWGRASTER\n");
    if (enter == std::string_view::npos) return "no ENTER LANGUAGE line";
    job.headerSize = enter + std::string_view("@PJL ENTER LANGUAGE=PWGRASTER\n").size();
    if (bytes.substr(job.headerSize, kSyncWord.size()) != kSyncWord) return "no sync word after the header";
    std::size_t end = job.headerSize + kSyncWord.size();
    job.pages.clear();
    for (const PageSpans::Span& span : spans.spans) {
        job.pages.emplace_back(bytes.substr(span.begin, span.end - span.begin));
        end = span.end;
    }
    job.trailer = bytes.substr(end);
    return {};
}

CancelCheck CheckOutput(std::string_view out, const ReferenceJob& reference) {
    CancelCheck check;
    std::size_t at = FindPadding(out);
    if (at == std::string_view::npos) {
        if (out != reference.bytes) check.fault = "not cancelled, yet not the whole job";
        return check;
    }
    check.cancelled = true;
    std::string_view before = out.substr(0, at);
    std::string_view after = out.substr(at + kPadding);
    if (before.size() < reference.headerSize || before.substr(0, reference.headerSize) !=
                                                    std::string_view(reference.bytes).substr(0, reference.headerSize)) {
        check.fault = "padding inside the PJL header, or another header";
        return check;
    }
    // Put the halves together again: the sync word belongs to page file 1,
    // so when nothing of it was sent before the padding it leads the part
    // after it, or is missing altogether when page 1 never began.
    std::string joined(before);
    bool syncBefore = before.size() > reference.headerSize;
    if (!syncBefore && !after.starts_with(kSyncWord)) joined += kSyncWord;
    joined += after;

    PageSpans spans;
    std::string fault = ReadStrictly(joined, spans);
    if (!fault.empty()) {
        check.fault = "not a well-formed job without the padding: " + fault;
        return check;
    }
    // The padding must stand at a page boundary: after the header, after the
    // sync word, or right after a page.
    bool boundary = at == reference.headerSize || at == reference.headerSize + kSyncWord.size();
    for (const PageSpans::Span& span : spans.spans) {
        if (span.end <= at) ++check.pagesBefore;
        else ++check.pagesAfter;
        if (span.end == at) boundary = true;
    }
    if (!boundary) {
        check.fault = "padding at byte " + std::to_string(at) + ", not at a page boundary";
        return check;
    }
    if (check.pagesAfter > 1) {
        check.fault = std::to_string(check.pagesAfter) + " pages after the padding";
        return check;
    }
    if (spans.spans.size() > reference.pages.size()) {
        check.fault = "more pages than the whole job has";
        return check;
    }
    for (std::size_t i = 0; i < spans.spans.size(); ++i) {
        const PageSpans::Span& span = spans.spans[i];
        if (std::string_view(joined).substr(span.begin, span.end - span.begin) != reference.pages[i]) {
            check.fault = "page " + std::to_string(i + 1) + " differs from the whole job's";
            return check;
        }
    }
    std::size_t lastEnd = spans.spans.empty() ? reference.headerSize + kSyncWord.size() : spans.spans.back().end;
    if (std::string_view(joined).substr(lastEnd) != reference.trailer) {
        check.fault = "trailer differs from the whole job's";
    }
    return check;
}
