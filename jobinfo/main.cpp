// zxjobinfo: shows what a print job holds and writes its pages as PNG.
#include <csignal>
#include <cstdio>

#include "command-line.h"
#include "job-inspect.h"

int main(int argc, char** argv) {
    // A preview over the file-size limit fails with a message, not a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.options) {
        std::fprintf(stderr, "zxjobinfo: %s\n%s", parsed.error.c_str(), kUsage);
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    JobResult result = InspectJob(*parsed.options, stdout);
    if (result.status != JobStatus::kOk) std::fprintf(stderr, "zxjobinfo: %s\n", result.message.c_str());
    return ExitStatus(result.status);
}
