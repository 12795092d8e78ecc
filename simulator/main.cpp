// zxprinter-sim: a ZX network printer on a TCP port, for tests, the demo
// and users without a printer.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "atomic-file.h"
#include "command-line.h"
#include "control-server.h"
#include "job-store.h"
#include "log.h"
#include "print-server.h"
#include "printed-log.h"
#include "read-gate.h"
#include "printer-model.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a port, the output directory, the log or the ready file failed
// A bad command line; a request for help ends with kExitOk.
constexpr int kExitUsage = 2;

PrinterModel::Setup ModelSetup(const Options& o) {
    PrinterModel::Setup setup;
    setup.paperOut = o.paperOut;
    setup.doorOpen = o.doorOpen;
    setup.offline = o.offline;
    setup.toner = o.toner;
    setup.paperOutAtPage = o.paperOutAtPage;
    setup.paperOutForJob = o.paperOutForJob;
    setup.jamAtPage = o.jamAtPage;
    setup.dropAtPage = o.dropAtPage;
    setup.dropTimes = o.dropTimes;
    // The model learns only whether a stall is planned; the byte it happens at goes to the
    // connections through Settings.
    setup.stallAtByte = o.stallAtByte > 0;
    return setup;
}

// PrintServer keeps one copy of these for the connections it accepts. noTonerReport is turned
// round into tonerReport, and the units differ: the idle time is in seconds, the page time in
// milliseconds.
ConnectionSettings Settings(const Options& o) {
    ConnectionSettings settings;
    settings.model = o.model;
    settings.noStatus = o.noStatus;
    settings.tonerReport = !o.noTonerReport;
    settings.readRate = o.readRate;
    settings.idle = std::chrono::seconds(o.idleTimeoutSec);
    settings.pageTime = std::chrono::milliseconds(o.pageTimeMs);
    settings.foreignJobEndAtPage = o.foreignJobEndAtPage;
    settings.jobEndPages = o.jobEndPages;
    settings.dropAtByte = o.dropAtByte;
    settings.stallAtByte = o.stallAtByte;
    return settings;
}

int Fail(Log& log, const std::string& what) {
    log.Line(what);
    return kExitFailed;
}

// Serves until SIGTERM or SIGINT (which `quit` sends too).
int Serve(const Options& options, Log& log, const sigset_t& endSignals) {
    // Both stay null without an output directory, and the print server then gets null pointers.
    // They, the model and the gate are declared before printServer because it keeps pointers and
    // references to them: on every return it is destroyed before them, and its destructor joins
    // its threads.
    std::unique_ptr<JobStore> store;
    std::unique_ptr<PrintedLog> printed;
    if (!options.outputDir.empty()) {
        store = std::make_unique<JobStore>(options.outputDir);
        if (std::string error = store->Check(); !error.empty()) return Fail(log, "output directory " + error);
        printed = std::make_unique<PrintedLog>();
        if (std::string error = printed->Open(options.outputDir); !error.empty()) {
            return Fail(log, "cannot start the printed-sides record " + error);
        }
    }
    PrinterModel model(ModelSetup(options));
    ReadGate gate;
    PrintServer printServer(model, gate, {store.get(), printed.get()}, Settings(options), options.maxConnections,
                            log);
    // The print port is bound before its thread is started, so a port that is taken ends the
    // program with nothing to stop.
    if (std::string error = printServer.Open(options.listen, options.offline); !error.empty()) return Fail(log, error);
    std::unique_ptr<ControlServer> control;
    if (options.control) {
        // Quitting sends the process a SIGTERM, which stays pending while blocked, so the sigwait
        // below takes it even if it was sent before Serve got there.
        control = std::make_unique<ControlServer>(
            ControlContext{model, printServer, gate, [] { ::kill(::getpid(), SIGTERM); }}, log);
        if (std::string error = control->Open(*options.control); !error.empty()) return Fail(log, error);
    }
    // The accepting thread runs before the control server starts, since PrintServer::SetOffline
    // waits for that thread to act.
    if (std::string error = printServer.Start(); !error.empty()) return Fail(log, error);
    if (control) {
        if (std::string error = control->Start(); !error.empty()) return Fail(log, error);
    }
    // Two numbers, the second 0 without a control port, as in "9100 0". The print port is read
    // back from the server, so one asked for as 0 appears as the number the system gave.
    const std::string ports =
        std::to_string(printServer.port()) + " " + std::to_string(control ? control->port() : 0);
    // Written only after both servers have started, so a program waiting for the file finds them
    // running.
    if (!options.readyFile.empty()) {
        if (std::string error = WriteFileAtomically(options.readyFile, ports + "\n"); !error.empty()) {
            return Fail(log, "cannot write the ready file " + error);
        }
    }
    log.Line("model " + options.model + " on port " + std::to_string(printServer.port()) +
             (control ? ", control on port " + std::to_string(control->port()) : std::string()) +
             (options.offline ? " (offline)" : ""));

    int signal = 0;
    // On failure sigwait returns an error number, and `signal` counts only after a 0.
    while (::sigwait(&endSignals, &signal) != 0) {}
    log.Line(std::string("ending on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // The control server works on printServer, so it stops first.
    if (control) control->Stop();
    printServer.Stop();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "zxprinter-sim: %s\n%s", commandLine.error.c_str(), kUsage);
        return kExitUsage;
    }
    Log log;
    if (!commandLine.options.logFile.empty()) {
        if (std::string error = log.OpenFile(commandLine.options.logFile); !error.empty()) {
            std::fprintf(stderr, "zxprinter-sim: cannot open the log %s: %s\n", commandLine.options.logFile.c_str(),
                         error.c_str());
            return kExitFailed;
        }
    }
    // Every thread inherits the blocked signals; only the main thread's
    // sigwait takes them. Writes to a closed socket fail instead of killing.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return Serve(commandLine.options, log, endSignals);
}
