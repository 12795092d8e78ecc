// The one writer of a connection's socket. Replies from the connection's
// reader, unsolicited status from other threads and the TIMED status are
// queued here and sent in order by the writer's own thread, so that no
// sender ever blocks on a client that does not read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "stop-signal.h"

class ReplyWriter {
public:
    // Bytes that may wait for a client that does not read before the
    // connection is given up.
    static constexpr std::size_t kMaxQueuedBytes = 256 * 1024;

    using TimedReply = std::function<std::string()>;

    // Writes to `fd` (a non-blocking socket, not owned) until `stop` is
    // raised; raises it itself when the socket fails or the queue overflows.
    // `timed` makes the TIMED reply; it is called without locks held.
    ReplyWriter(int fd, StopSignal& stop, TimedReply timed);
    ~ReplyWriter();
    ReplyWriter(const ReplyWriter&) = delete;
    ReplyWriter& operator=(const ReplyWriter&) = delete;

    // Queues `bytes`. Safe from any thread, with any lock held.
    void Send(std::string bytes);
    // TIMED status every `seconds` (0: none), the first `seconds` from now.
    void SetTimed(unsigned seconds);
    // Sends what is queued, waiting at most `bound` for the client to take
    // it, and ends the writer's thread.
    void Finish(std::chrono::milliseconds bound);
    // Wakes the writer after `stop` was raised so that it ends now.
    void Abort();

    // Why the writer gave up ("" while it has not).
    std::string error() const;

private:
    void Run();
    // Sends all of `bytes`; false when stopped, timed out or failed.
    bool SendAll(const std::string& bytes);
    void FailLocked(std::string why);

    const int fd_;
    StopSignal& stop_;
    TimedReply timed_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    unsigned timedSeconds_ = 0;
    uint64_t timedSetting_ = 0;  // counts SetTimed calls
    std::chrono::steady_clock::time_point nextTimed_;
    bool finishing_ = false;
    std::chrono::steady_clock::time_point finishBy_;
    std::string error_;
    std::thread thread_;
};
