// zxfilter: PPM pages in, one print job (PJL header, PWG raster pages, PJL
// trailer) out on standard output.
#include <signal.h>

#include <cstdio>
#include <memory>

#include "command-line.h"
#include "job-loop.h"
#include "job-settings.h"

int main(int argc, char** argv) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // A printer connection that goes away is a write error, not the end of
    // the process: the job still ends in order and removes its files.
    ::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit on the temporary files: the write fails and
    // the job goes on without what could not be written.
    ::signal(SIGXFSZ, SIG_IGN);

    JobSettings settings{};
    std::unique_ptr<PageInput> input;
    int status = ParseCommandLine(argc, argv, settings, input);
    if (status != 0) return status;
    status = LoadJobSettings(settings);
    if (status != 0) return status;
    return RunJob(settings);
}
