// A private zxprinter for the tests: its own state, spool, socket and
// temporary directories, the model data under a private data root, a free
// port on 127.0.0.1, and a file device per printer.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cups-test-support.h"
#include "process-runner.h"

// The resolution the test printers work at (quick jobs).
inline constexpr int kTestDpi = 150;

// What ipptool showed about a job once it ended.
struct JobEnd {
    std::string state;      // "completed", "aborted", "canceled"; "" if none
    std::string reasons;    // job-state-reasons as ipptool prints them
    std::string message;    // job-state-message
    std::string log;        // ipptool's whole output
    int id = 0;
};

// One attribute of a job: syntax, name, value as an ipptool ATTR line takes them.
struct JobAttr {
    std::string syntax, name, value;
};

// A free TCP port on 127.0.0.1 (bound once and released).
int FreePort();

class PrinterApp {
public:
    PrinterApp();
    ~PrinterApp();
    PrinterApp(const PrinterApp&) = delete;
    PrinterApp& operator=(const PrinterApp&) = delete;

    // Starts the server and waits until it answers IPP. Returns "" or why not.
    std::string Start();
    // More server options and environment, set before Start.
    std::vector<std::string> serverOptions;
    std::map<std::string, std::string> serverEnv;
    // Stops the server with SIGTERM and waits for its end; Start runs it
    // again on the same state.
    void Stop();
    // Kills the server with SIGKILL, as a crash would end it, and waits for
    // its end; Start runs it again on the same state.
    void Kill();
    // Runs a zxprinter sub-command against this server.
    RunResult Command(const std::vector<std::string>& args) const;
    // Adds a printer for xy100 on a file device (a directory). Returns "" or why not.
    std::string AddPrinter(const std::string& name);

    std::string PrinterUri(const std::string& name) const;
    std::string WebUrl(const std::string& path) const;
    // The job files the printer's device holds.
    std::vector<std::string> Outputs(const std::string& name) const;
    // Files left in the application's temporary and spool directories once
    // they have had up to 10 s to go.
    std::vector<std::string> LeftoverFiles() const;
    std::string Log() const;
    std::string Path(const std::string& name) const { return dir_ / name; }
    int port() const { return port_; }
    // The server's process id (0 when it is not running).
    int ServerPid() const { return server_ ? server_->pid() : 0; }
    // The control socket: its clients administer the server without a login.
    std::string ControlSocket() const { return dir_ / "snap/zxprinter.sock"; }

    // Prints `file` with ipptool and waits until the job has ended.
    JobEnd Print(const std::string& printer, const std::string& file, const std::string& format,
                 const std::vector<JobAttr>& attrs = {}, const std::string& jobName = "Test") const;
    // Submits `file` and returns its job id without waiting (0 on failure).
    int Submit(const std::string& printer, const std::string& file, const std::string& format,
               const std::string& jobName, const std::vector<JobAttr>& attrs = {}) const;
    // Runs an ipptool test file text against `uri`; returns ipptool's result.
    RunResult Ipptool(const std::string& uri, const std::string& testText,
                      const std::vector<std::string>& extraArgs = {}) const;
    // Asks for the job's attributes: state, reasons, message, impressions.
    JobEnd JobStatus(const std::string& printer, int id) const;

private:
    RunOptions Environment() const;
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<RunningProgram> server_;
};

// A test file for ipptool: the operation and charset/language/uri
// attributes, then `body`.
std::string IppRequest(const std::string& name, const std::string& operation, const std::string& body);

// The lines of zxjobinfo's report of `job`, and its exit status.
RunResult JobInfo(const std::string& jobPath);

// The name the application gives job `id` titled `title` on the printer:
// "ID@HOST TITLE", this machine's host name.
std::string PrinterJobTitle(int id, const std::string& title);

// Whether `job` ends with zxfilter's trailer for a job titled `title` under
// the name the application gives it on the printer (PrinterJobTitle).
bool EndsWithTrailerOf(const std::string& job, const std::string& title);

// The body of the web interface's answer to a GET of `path`, or to a POST
// of the form `form` to it; otherwise "status <code>" and the body.
std::string WebRequest(int port, const std::string& path, const std::string& form = {});
// The same through `host`, which may be a local socket's path (port 0).
std::string WebRequest(const std::string& host, int port, const std::string& path, const std::string& form = {});
