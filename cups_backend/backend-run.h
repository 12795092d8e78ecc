// One job through the backend: connect (with retries), open the status
// session, send the job while reading status, wait for the printer to
// print it, and report all along on standard error. A connection that
// drops is made again, after a pause (zxpjl::ResendLoop), and the job goes
// on from the first side the printer has not reported printed, at most
// zxpjl::kMaxResends times.
#pragma once

#include <chrono>
#include <iterator>
#include <string>

#include "job-pump.h"

namespace zxsocket {

// The exit statuses CUPS gives meaning to.
enum ExitStatus {
    kExitOk = 0,      // the job is done (or was cancelled)
    kExitFailed = 1,  // the job failed; the queue's error policy decides
    kExitStop = 4,    // the queue cannot work as configured
    kExitRetry = 6,   // try the job again later
};

struct BackendOptions {
    std::string deviceUri;
    std::string jobName;                               // on the printer (PrinterJobName)
    int input = 0;                                     // the job's bytes
    bool inputIsFile = false;                          // a job file (argv[6]), not the filter's output
    std::chrono::seconds connectGiveUp{300};           // ZXSOCKET_RETRY_SECONDS
    std::chrono::milliseconds statusWait{5000};        // for the printer's first answer
    std::chrono::milliseconds endSilence{60000};       // WaitJobEnd's silence
    std::chrono::milliseconds closeWait{10000};        // for the printer to close after the job
    std::chrono::milliseconds cancelStallLimit{kCancelStallLimit};  // see PumpJob
};

// Runs the job; returns the exit status.
int RunJob(const BackendOptions& options);

}  // namespace zxsocket
