// zxsocket: the CUPS backend for ZX printers on the network. Without
// arguments it lists itself for the scheduler's device discovery; with a
// job's arguments it sends the job to zxsocket://host[:port] and reports
// the printer's status while it prints.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend-run.h"
#include "job-name.h"
#include "stop-flag.h"
#include "unique-handle.h"

namespace {

// A number of seconds from the environment variable `name`, from 0 to
// `most`; `fallback` when it is not set or (with a warning) not such a
// number.
std::chrono::seconds SecondsFromEnvironment(const char* name, long fallback, long most) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::chrono::seconds(fallback);
    char* end = nullptr;
    errno = 0;
    long seconds = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || seconds < 0 || seconds > most) {
        std::fprintf(stderr, "WARNING: %s is not a number of seconds from 0 to %ld; using %ld\n", name, most,
                     fallback);
        return std::chrono::seconds(fallback);
    }
    return std::chrono::seconds(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::puts("network zxsocket \"Unknown\" \"ZX printer over the network (PJL status)\"");
        return zxsocket::kExitOk;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return zxsocket::kExitFailed;
    }
    zxsocket::InstallStopHandler();

    zxsocket::BackendOptions options;
    const char* uri = std::getenv("DEVICE_URI");
    options.deviceUri = uri != nullptr ? uri : argv[0];
    options.jobName = zxpjl::PrinterJobName(argv[1], zxpjl::HostName(), argv[3]);
    // ZXSOCKET_RETRY_SECONDS: how long the printer may stay unreachable;
    // ZXSOCKET_CANCEL_WAIT_SECONDS: how long a cancelled job's end may wait
    // for a printer that takes no data.
    constexpr long kRetryDefault = 300, kRetryMost = 7 * 24 * 3600, kCancelWaitMost = 3600;
    options.connectGiveUp = SecondsFromEnvironment("ZXSOCKET_RETRY_SECONDS", kRetryDefault, kRetryMost);
    options.cancelStallLimit = SecondsFromEnvironment(
        "ZXSOCKET_CANCEL_WAIT_SECONDS",
        std::chrono::duration_cast<std::chrono::seconds>(zxsocket::kCancelStallLimit).count(), kCancelWaitMost);

    // The copies were made by the filter: the job is sent once.
    UniqueFd file;
    if (argc == 7) {
        file.reset(::open(argv[6], O_RDONLY | O_CLOEXEC));
        if (!file) {
            std::fprintf(stderr, "ERROR: Cannot open the job file %s: %s\n", argv[6], std::strerror(errno));
            return zxsocket::kExitFailed;
        }
        options.input = file.get();
        options.inputIsFile = true;
    } else {
        options.input = STDIN_FILENO;
    }
    return zxsocket::RunJob(options);
}
