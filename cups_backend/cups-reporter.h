// What the printer reports, told to the scheduler the way CUPS backends
// do on standard error: printer-state-reasons as "STATE: +reason" and
// "STATE: -reason", the printer's message as "INFO:" or "WARNING:", its
// toners as marker attributes ("ATTR:"), and the pages it printed as
// "PAGE: total N": the sides before the connection's part of the job and
// those the printer reports of its part, its count at the job's end only
// when plausible (zxpjl::CheckJobPages).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "status-session.h"

namespace zxsocket {

// Where the lines go: one call a line, without its line end.
using LineSink = std::function<void(std::string_view line)>;

// The printer-state-reasons that `status` calls for ("media-empty-error",
// "offline-report", ...), sorted.
std::vector<std::string> ReasonsFor(const zxpjl::PrinterStatus& status);

// The ATTR line of the toners the printer reported; "" when it reported
// none.
std::string MarkerLine(const std::vector<zxpjl::TonerLevel>& toners);

class CupsReporter : public zxpjl::StatusListener {
public:
    explicit CupsReporter(LineSink sink) : sink_(std::move(sink)) {}

    void StatusChanged(const zxpjl::PrinterStatus& status) override;
    void PagePrinted(long page) override;
    void JobEnded(std::optional<long> pages) override;

    // A reason of the backend's own ("connecting-to-device"), set or
    // cleared; nothing is said when it is already so.
    void SetReason(const std::string& reason, bool on);

    // The backend's own account of what it does ("Sending the job to the
    // printer"), as the queue's message (INFO:). While the printer reports
    // a condition that holds the job (out of paper, offline), that stays
    // the message and this one goes to the log only; it shows again when
    // the condition ends.
    void Progress(const std::string& message);

    // Clears every reason set so far (the backend's end).
    void ClearAll();

    // A connection's part of the job begins at side `base` (from 0);
    // `sentHere` says how many of its sides went out whole, `pagesText`
    // the PAGES= of the printer's job end as it came.
    void StartPart(long base, std::function<long()> sentHere, std::function<std::string()> pagesText);
    // The connection's part ended: what StartPart was given is let go.
    void EndPart() {
        sentHere_ = nullptr;
        pagesText_ = nullptr;
    }

    // The sides printed in all, as counted (the PAGE: lines).
    void CountPrinted(long sides);

    // Pages counted printed of this job, nullopt before any.
    std::optional<long> pages() const { return pages_; }
    // The pages the printer reported of this connection's part.
    long pagesHere() const { return pagesHere_; }
    // True once the printer reported a page or the job's end on some
    // connection.
    bool reported() const { return reported_; }

private:
    void Say(const std::string& line) { sink_(line); }

    LineSink sink_;
    std::set<std::string> printerReasons_;  // from the printer's status
    std::set<std::string> ownReasons_;      // the backend's own
    int code_ = 0;
    std::string display_;
    bool online_ = true;
    std::string markers_;
    std::string progress_;  // the last Progress message
    bool holding_ = false;  // a condition of the printer is the queue's message
    std::optional<long> pages_;
    long base_ = 0, pagesHere_ = 0;
    bool reported_ = false;
    std::function<long()> sentHere_;
    std::function<std::string()> pagesText_;
};

}  // namespace zxsocket
