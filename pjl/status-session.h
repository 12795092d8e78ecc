// The status side of one connection to a printer: status exchanges sent
// before and after a job (never inside it), and the replies read as they
// come while the job is sent. The caller owns the connected socket and
// sends the job itself; the session only adds its exchanges and reads.
//
// Every exchange ends with an ECHO whose token is new for the session: the
// replies before the echo comes back belong to earlier requests and are not
// taken as answers, and a JOB END counts only after the job's opening echo
// and only with the name the job was sent under: another job's events (a
// printer that reports every job to every connection) are not this one's.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pjl-codes.h"
#include "pjl-commands.h"
#include "pjl-reply.h"

namespace zxpjl {

// What the printer last said about itself.
struct PrinterStatus {
    int code = 0;                   // last device status code; 0 before any
    std::string display;            // its message as the printer's panel shows it
    bool online = true;
    CodeMeaning meaning;            // ClassifyCode(code)
    std::vector<TonerLevel> toners; // from INFO CONFIG; empty when it reports none
    std::optional<long> pageCount;  // from INFO PAGECOUNT
    std::string id;                 // from INFO ID
};

// Told of what the printer reports, on the thread that calls the session.
class StatusListener {
public:
    virtual ~StatusListener() = default;
    // The status code, online flag, message or toner levels changed.
    virtual void StatusChanged(const PrinterStatus& /*status*/) {}
    // USTATUS PAGE: page `page` of the job is out.
    virtual void PagePrinted(long /*page*/) {}
    // USTATUS JOB END of this session's job; `pages` when the printer says
    // (jobPagesText() has its PAGES= as it came).
    virtual void JobEnded(std::optional<long> /*pages*/) {}
};

using StopCheck = std::function<bool()>;  // asked about every 100 ms; true ends a wait

class StatusSession {
public:
    // `fd`: a connected stream socket, not owned, blocking or not.
    StatusSession(int fd, StatusListener& listener);

    // The name the job is sent under (its header's JOB NAME; "" when it has
    // none): only job events of that name are the job's. Set before Begin;
    // without it, any job's END ends the job.
    void ExpectJobName(std::string_view name) { jobName_ = PrintableText(name); }

    // Before the job: turns on unsolicited status (device, job, page) and
    // asks for the status and configuration (and, with `pageCount`, the page
    // count: the pages a job printed before a connection dropped are the
    // difference to the next connection's). Reads until the echo returns,
    // at most `wait`. True when the printer answered in time.
    [[nodiscard]] bool Begin(std::chrono::milliseconds wait, const StopCheck& stop, bool pageCount = false);

    // Between jobs: asks for the status, configuration and, when `more`,
    // the page count and id; nothing is turned on. True when the printer
    // answered within `wait`.
    [[nodiscard]] bool Query(std::chrono::milliseconds wait, const StopCheck& stop, bool more = false);

    // Reads what has arrived, without waiting. False once the printer
    // closed the connection or it failed (error() says which).
    bool ReadAvailable();

    enum class EndResult {
        kEnded,    // the printer reported the job's end
        kSilent,   // it said nothing for `silence` while nothing stopped it
        kStopped,  // `stop` said so
        kClosed,   // the connection closed or failed
    };
    // After the job's last byte: asks for the status (with an echo) and
    // reads until the printer reports the job's end. While the printer
    // reports a condition that stops printing (paper out, jam, door open)
    // the wait goes on; otherwise it ends after `silence` without a reply.
    [[nodiscard]] EndResult WaitJobEnd(std::chrono::milliseconds silence, const StopCheck& stop);

    // Begin, Query and WaitJobEnd may return with the end of their exchange
    // still unsent (the printer stopped reading, or the wait ran out). Those
    // bytes must reach the printer before any byte of a job: Flush sends
    // them, reading replies meanwhile, for at most `wait`. True once
    // nothing is left unsent.
    [[nodiscard]] bool Flush(std::chrono::milliseconds wait, const StopCheck& stop);
    bool hasUnsent() const { return !unsent_.empty(); }

    // True once the echo of Begin's exchange came back (also after Begin
    // gave up waiting): the printer answers status, and its job events
    // from then on are this job's.
    bool beginAnswered() const { return barrierPassed_; }

    const PrinterStatus& status() const { return status_; }
    bool jobEnded() const { return jobEnded_; }
    std::optional<long> jobPages() const { return jobPages_; }
    const std::string& jobPagesText() const { return jobPagesText_; }
    const std::string& error() const { return error_; }

private:
    bool Send(const std::string& bytes, std::chrono::milliseconds wait, const StopCheck& stop);
    bool WaitForEcho(const std::string& token, std::chrono::milliseconds wait, const StopCheck& stop);
    void Take(const Reply& reply);
    std::string NextToken();
    // Starts the exchange `request` with a new echo token, which becomes
    // the awaited one.
    std::string StartExchange(const StatusRequest& request);
    // One round of the connection: waits up to `timeout` until it can be
    // read or (with bytes unsent) written, sends what it can and reads
    // what came. False once it closed or failed.
    bool PollOnce(std::chrono::milliseconds timeout);
    void TakeDeviceStatus(const Reply& reply);

    int fd_;
    StatusListener& listener_;
    ReplyParser parser_;
    PrinterStatus status_;
    std::string awaitedToken_;  // the echo being waited for
    bool echoSeen_ = false;
    bool barrierPassed_ = false;  // the opening echo came back: job events are this job's
    bool jobEnded_ = false;
    bool foreignJob_ = false;   // another job started and has not ended: its pages are not ours
    std::optional<std::string> jobName_;
    std::optional<long> jobPages_;
    std::string jobPagesText_;
    unsigned serial_ = 0;
    std::string error_;
    std::string beginToken_;   // the echo that opens the job
    std::string unsent_;       // the end of an exchange not sent yet
    bool closed_ = false;      // the connection closed or failed
    std::chrono::steady_clock::time_point lastReply_;  // for WaitJobEnd's silence
};

}  // namespace zxpjl
