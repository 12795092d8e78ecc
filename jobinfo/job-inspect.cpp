/*
 * Runs one inspection: opens the input, lets ReadJob drive a ReportSink over it, and turns the
 * outcome into a result and an exit status. Errors from opening and reading get the input's name
 * added here.
 */
#include "job-inspect.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "byte-source.h"
#include "job-report.h"
#include "png-writer.h"
#include "unique-handle.h"

JobResult InspectJob(const InspectOptions& options, FILE* out) {
    const bool fromStdin = options.input == "-";
    const std::string name = fromStdin ? "standard input" : options.input;
    UniqueFd file;
    if (!fromStdin) {
        file.reset(::open(options.input.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) return {JobStatus::kReadFailed, "cannot open " + name + ": " + std::strerror(errno)};
    }
    // The source does not own the descriptor, so `file` is declared before it and closes after it
    // is gone.
    ByteSource source(fromStdin ? 0 : file.get());

    std::optional<PngPages> previews;
    if (options.pngPrefix) previews.emplace(*options.pngPrefix);
    ReportSink sink(out, previews ? &*previews : nullptr,
                    ReportChoices{options.previewPages, options.previewWidth, options.binding});
    JobResult result = ReadJob(source, sink);
    if (result.status == JobStatus::kReadFailed) result.message = "cannot read " + name + ": " + result.message;

    // Output is buffered, so a failed write may show only at this flush.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::string reason = std::strerror(errno);
        // A job that already failed keeps its own message, which a report error must not replace.
        if (result.status == JobStatus::kOk || result.status == JobStatus::kCancelled) {
            return {JobStatus::kOutputFailed, "cannot write the report: " + reason};
        }
    }
    return result;
}

int ExitStatus(JobStatus status) {
    switch (status) {
        case JobStatus::kOk: return 0;
        case JobStatus::kCancelled:
        case JobStatus::kMalformed: return 1;
        case JobStatus::kReadFailed:
        case JobStatus::kOutputFailed: return 2;
    }
    return 2;
}
