// The printer's side of one job as the job reader hands it over: the PJL
// header names the job and says whether it is two-sided, each page prints
// when the reader ends it (waiting while printing is stopped), and the
// trailer's EOJ ends the job. Job and page events go to the client when it
// asked for them, with the faults set for them (another host's job ending,
// a page count that is not the true one). Each side printed is handed on
// with the checksum of its decoded bytes when asked for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "connection-settings.h"
#include "job-reader.h"
#include "printer-model.h"
#include "reply-writer.h"
#include "side-checksum.h"

// What a client turned on with USTATUS; set by the connection's reader,
// read by any thread.
struct UnsolicitedFlags {
    std::atomic<bool> device{false};
    std::atomic<bool> job{false};
    std::atomic<bool> page{false};
};

class PrintSink : public JobSink {
public:
    struct Hooks {
        std::function<bool()> cancelled;            // true once the connection is ending
        std::function<void(uint64_t page)> dropAt;  // closes the connection abruptly at `page`
        // Told where a page ends in the input before it prints; may throw
        // ReadError (the job is cut there).
        std::function<void(uint64_t end)> pageEnds;
        // Told of each side as it prints, before it counts, with the job's
        // name and the side's checksum; null: sides are not checksummed.
        std::function<void(const PageInfo& page, const std::string& name, const std::string& checksum)> printed;
    };

    // Takes noStatus, pageTime, foreignJobEndAtPage and jobEndPages of `settings`.
    PrintSink(PrinterModel& model, ReplyWriter& writer, const UnsolicitedFlags& flags,
              const ConnectionSettings& settings, Hooks hooks);
    ~PrintSink() override;
    PrintSink(const PrintSink&) = delete;
    PrintSink& operator=(const PrintSink&) = delete;

    void PjlLine(std::string_view line) override;
    void BeginPage(const PageInfo& page) override;
    bool WantsPixels() const override { return static_cast<bool>(hooks_.printed); }
    void Rows(const uint8_t* row, uint32_t count) override;
    void EndPage(const PageInfo& page) override;
    void TrailerLine(std::string_view line) override;

    // Ends the job in the model; `whole`: it was read to its end. A whole
    // job without an EOJ line has its end reported here.
    void Finish(bool whole);

    const std::string& name() const { return name_; }
    uint64_t pagesPrinted() const { return printed_; }
    bool started() const { return started_; }

private:
    void Send(const std::atomic<bool>& wanted, std::string reply);
    void ReportStart();
    void ReportEnd();

    PrinterModel& model_;
    ReplyWriter& writer_;
    const UnsolicitedFlags& flags_;
    const ConnectionSettings& settings_;
    Hooks hooks_;

    std::string name_;
    bool startReported_ = false;
    bool endReported_ = false;
    bool started_ = false;  // printing: from ENTER LANGUAGE to Finish
    bool duplex_ = false;
    uint64_t printed_ = 0;
    uint32_t rowBytes_ = 0;  // of the page being read
    SideChecksum checksum_;  // of its rows so far
};

// The NAME= value of a "@PJL JOB" or "@PJL EOJ" line (without quotes), or
// nothing when the line is not that command or has no name.
std::optional<std::string> JobLineName(std::string_view line, std::string_view command);
