// A zxprinter-sim for a test: a printer on 127.0.0.1 at a port the
// simulator picks, its control interface, and a private output directory
// for the jobs it receives whole.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "process-runner.h"

class SimulatedPrinter {
public:
    // `program`: the simulator; `dir`: a private directory; `options`: more
    // of its command line (faults, toner levels).
    SimulatedPrinter(std::string program, std::string dir, std::vector<std::string> options = {});
    ~SimulatedPrinter();
    SimulatedPrinter(const SimulatedPrinter&) = delete;
    SimulatedPrinter& operator=(const SimulatedPrinter&) = delete;

    // Starts it and waits for its ports. Returns "" or why not.
    std::string Start();

    int port() const { return port_; }
    std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    // Sends one control command; returns the reply line ("OK ...",
    // "ERROR ..."), or "" when there was none.
    std::string Control(const std::string& command) const;

    // The fields of the control status line ("code", "jobs", "pages", ...).
    std::map<std::string, std::string> Status() const;

    // The whole jobs it kept, in order.
    std::vector<std::string> Jobs() const;

    std::string Log() const;

private:
    std::string program_, dir_;
    std::vector<std::string> options_;
    std::unique_ptr<RunningProgram> process_;
    int port_ = 0;
    int controlPort_ = 0;
};
