// The socket:// device (raw printing, port 9100 unless the URI names one):
// one object, SocketDevice, in five files of one job each, each using only
// the ones before it:
//  - device-socket-status.cpp: what the printer reports (the status
//    exchange that opens each connection, its page events), the sides
//    counted printed, and what the job's message says;
//  - device-socket-sending.cpp: the job's bytes to the printer as it takes
//    them, the copy kept for sending them again, a cancelled job's end;
//  - device-socket-connection.cpp: reaching the printer
//    (zxpjl::ConnectWithRetries) and ending the job on a connection in order;
//  - device-socket-recovery.cpp: after a drop, a new connection goes on
//    where the printer stopped, in the one send-with-retries loop
//    (zxpjl::ResendLoop);
//  - device-socket.cpp: a job's start, its bytes as PAPPL writes them and
//    its end.
//
// - A printer that cannot be reached: the job waits and tries again, after
//   1, 2, 4, then every 8 seconds, for the server's device-retry-seconds;
//   meanwhile the printer shows the reason offline and the job says what it
//   waits for. Then the job ends with the reason.
// - The job stream is followed as it passes (zxpjl::JobStream): its header,
//   its pages, its end. What was sent is kept in an unnamed 0600 file in
//   TMPDIR (up to kMaxReplayBytes) for sending it again.
// - A connection that drops: after a pause that grows as connecting's does
//   (zxpjl::kResendPauses: 1, 2, 4, 8 s), a new connection takes the job
//   from the first side the printer has not reported printed (its page
//   events, or the difference of its page counts before and after), on a
//   sheet boundary, under the job's own header; at most zxpjl::kMaxResends
//   times. A printer that reports nothing gets the job again whole, and the
//   job's message says pages may repeat. A job that could not be kept is
//   not sent again.
// - Impressions are the sides the printer reported printed; a printer that
//   reports nothing is counted by the sides it took. Its count at the job's
//   end counts only when plausible (zxpjl::CheckJobPages).
// - A cancelled job: sending stops at the next page boundary and zxfilter's
//   cancelled end (zero padding, trailer) follows, unless zxfilter ended the
//   stream so itself; then the connection is closed in order (shutdown,
//   drain). A printer that still reads, however slowly, is waited for; one
//   that has taken nothing and said nothing for the server's
//   device-stall-seconds is given up, and the log says so.
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devices/device-base.h"
#include "devices/socket-connect.h"
#include "job-stream.h"
#include "resend-loop.h"
#include "status-session.h"
#include "unique-handle.h"

// What the connection that dropped had done, noted before the pause: what
// the next one finds the printer printed is reckoned from it.
struct SocketDrop {
    std::optional<long> pageCountAtStart;  // the printer's INFO PAGECOUNT when it began
    long pageEvents = 0;                   // the printer's page events on it
    long sidesSent = 0;                    // the sides it sent whole
    bool reported = false;                 // the printer's reports were read on it
};

// Everything that belongs to one job on the device: set afresh when a job
// starts, so that nothing of the job before carries over to the next one
// PAPPL hands the open device.
struct SocketJob {
    pappl_job_t* job = nullptr;
    pappl_printer_t* printer = nullptr;  // the job's, until Done
    UniqueFd replay;                     // the stream as it came, while it fits
    zxpjl::JobStream stream;
    zxpjl::ResendLoop resends{zxpjl::kMaxResends};  // the job's drops, across its pieces
    SocketDrop drop;            // the last connection that dropped
    bool dropped = false;       // the last connection dropped: the next part connects again
    bool blind = false;         // the stream is not zxfilter's: sent as it comes, again whole
    uint64_t taken = 0;         // stream bytes written to the device
    uint64_t sent = 0;          // stream bytes sent on this connection, from its start
    std::size_t base = 0;       // the sides before this connection's part of the job
    long pageEvents = 0;        // the printer's page events on this connection
    std::optional<long> pageCountAtStart;  // its INFO PAGECOUNT when the connection began
    long printed = 0;           // the sides printed in all, as the job counts them
    bool finished = false;
    bool cutForCancel = false;  // the cancelled end went out; the rest is dropped
    bool waiting = false;       // the printer reported a stop
    bool messageSet = false;    // the device set the job's message
    bool mayRepeat = false;     // sent again whole: pages may repeat
    bool reported = false;      // the printer reported pages or the job's end
    bool allPrinted = false;    // every side printed before a drop: the rest is not sent
    bool cancelSeen = false;    // the device has noticed the cancel
    std::chrono::steady_clock::time_point lastProgress;
    std::string dropReason, error;
};

class SocketDevice final : public OwnDevice, public zxpjl::StatusListener {
public:
    SocketDevice(std::string uri, SocketAddress address, std::string uriError);
    ~SocketDevice() override;

    bool CountsPages() const override { return countsPages_; }
    std::string BeginJob(pappl_job_t* job) override;
    ssize_t Write(const void* bytes, std::size_t size) override;
    std::string EndJob(bool keep) override;

    // What the printer reports while it has the job (device-socket-status.cpp).
    void StatusChanged(const zxpjl::PrinterStatus& status) override;
    void PagePrinted(long page) override;
    void JobEnded(std::optional<long> pages) override;

private:
    using Clock = std::chrono::steady_clock;
    enum class Sent { All, Dropped, Stopped };
    // How going on over a new connection came out.
    enum class Again { kGoesOn, kDropped, kFailed };
    // One connection's part of the job; `again`: the connection was made
    // after a drop.
    using Part = std::function<zxpjl::ConnectionEnd(bool again)>;

    static constexpr auto kPoll = std::chrono::milliseconds(100);
    static constexpr int kPollMs = static_cast<int>(kPoll.count());
    static constexpr const char* kMayRepeat =
        "The connection to the printer dropped and the printer reports no pages: the job was sent again whole, "
        "and pages may have printed twice";

    // The printer's reports, the sides counted, the job's message
    // (device-socket-status.cpp).
    void OpenStatus();
    void ExpectJobName();
    void ReadStatus(short events);
    void WaitForJobEnd();
    void SetPrinted(long sides);
    void CountTaken();
    long SidesSentHere() const;
    std::size_t PagesWithin(uint64_t offset) const;
    void SetMessage(const std::string& message);
    void ClearMessage();
    void EndMessages();

    // Sending (device-socket-sending.cpp).
    void KeepFromStart();
    void Keep(std::string_view data);
    void NotKept(const std::string& why);
    [[nodiscard]] Sent PushAvailable(std::string_view chunk, uint64_t chunkStart);
    [[nodiscard]] Sent Send(std::string_view data);
    [[nodiscard]] Sent SendCancelledEnd();
    [[nodiscard]] bool Stalled();
    std::optional<uint64_t> NextBoundary(uint64_t from) const;
    bool CutsForCancel() const;

    // The connection (device-socket-connection.cpp).
    [[nodiscard]] std::string Connect();
    [[nodiscard]] Sent EndConnection();
    void Close();
    void Done();
    void WantPrinter(bool wants);

    // After a drop (device-socket-recovery.cpp).
    [[nodiscard]] bool Resends(const Part& part);
    void NoteDrop();
    [[nodiscard]] Again Reconnect();
    [[nodiscard]] Again Resume(bool known, long printed);
    void Failed(const zxpjl::ResendResult& result);

    // The job's bytes as they come, and a cancelled job's end
    // (device-socket.cpp).
    [[nodiscard]] bool Pump(std::string_view chunk, uint64_t chunkStart);
    void EndCancelled();

    std::string uri_;
    SocketAddress address_;
    std::string label_, uriError_;
    std::optional<zxpjl::StatusSession> session_;  // this connection's
    bool statusOpen_ = false;                       // the session's replies are read
    std::atomic<bool> countsPages_{true};  // the device counts the job's sides (read by zxfilter's reporter)
    UniqueFd sock_;
    SocketJob j_;
    bool wanting_ = false;  // JobWantsPrinter is on
};
