// A zxprinter-sim for a test: a printer on 127.0.0.1 at a port the
// simulator picks, its control interface, and a private output directory
// for the jobs it receives whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "process-runner.h"

// One line of the simulator's printed-sides record (printed.log in its
// output directory): a side that came out at the printer, in the order
// they came, of whole and cut jobs alike.
struct PrintedSide {
    uint64_t job = 0;   // the simulator's number of the job, from 1
    uint64_t page = 0;  // the side's number within the job, from 1
    uint32_t width = 0, height = 0;
    std::string checksum;  // SideChecksumOf its decoded bytes
    std::string name;      // the job's name as its USTATUS replies carry it

    bool operator==(const PrintedSide&) const = default;
};

inline constexpr const char* kPrintedLog = "printed.log";

// The sides of a record's text; fails the calling test at a line that is
// not a side's.
std::vector<PrintedSide> ParsePrintedSides(std::string_view text);

// The record's checksum of a side's decoded bytes (rows top to bottom).
std::string SideChecksumOf(const std::vector<uint8_t>& pixels);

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

    // Every side it printed so far, in order, whole jobs or not.
    std::vector<PrintedSide> PrintedSides() const;

    std::string Log() const;

private:
    std::string program_, dir_;
    std::vector<std::string> options_;
    std::unique_ptr<RunningProgram> process_;
    int port_ = 0;
    int controlPort_ = 0;
};
