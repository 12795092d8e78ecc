/*
 * Sends replies from a thread of its own, so that callers only queue them and do not wait for the
 * client. Run takes replies off the queue in order, adds the timed one when it is due, and lets
 * SendAll push the bytes out with the mutex released. A failure is kept in error_ and raises the
 * shared stop signal. Finish lets the queue drain within a bound, while Abort gives up what is
 * left.
 */
#include "reply-writer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

ReplyWriter::ReplyWriter(int fd, StopSignal& stop, TimedReply timed)
    : fd_(fd), stop_(stop), timed_(std::move(timed)), thread_([this] { Run(); }) {}

ReplyWriter::~ReplyWriter() {
    Abort();
    if (thread_.joinable()) thread_.join();
}

void ReplyWriter::Send(std::string bytes) {
    std::lock_guard lock(mutex_);
    // After Finish or a failure, new replies are dropped silently.
    if (finishing_ || !error_.empty()) return;
    if (queuedBytes_ + bytes.size() > kMaxQueuedBytes) {
        FailLocked("the client does not read its replies");
        return;
    }
    queuedBytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    wake_.notify_all();
}

void ReplyWriter::SetTimed(unsigned seconds) {
    std::lock_guard lock(mutex_);
    timedSeconds_ = seconds;
    // Lets Run notice a setting made while it built a timed reply, even one with the same
    // interval.
    ++timedSetting_;
    nextTimed_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    wake_.notify_all();
}

void ReplyWriter::Finish(std::chrono::milliseconds bound) {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        finishBy_ = std::chrono::steady_clock::now() + bound;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void ReplyWriter::Abort() {
    stop_.Raise();
    std::lock_guard lock(mutex_);
    // Notified under the lock, so Run cannot miss it between checking stop_ and going to sleep.
    wake_.notify_all();
}

std::string ReplyWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void ReplyWriter::FailLocked(std::string why) {
    // The first reason is kept; later failures often only follow from it.
    if (error_.empty()) error_ = std::move(why);
    stop_.Raise();
    wake_.notify_all();
}

void ReplyWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_.raised() || !error_.empty()) return;
        if (!queue_.empty()) {
            std::string bytes = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= bytes.size();
            lock.unlock();
            const bool sent = SendAll(bytes);
            lock.lock();
            if (!sent) return;
            continue;
        }
        // Checked only once the queue is empty, so Finish still gets the queued replies sent.
        if (finishing_) return;
        if (timedSeconds_ == 0) {
            wake_.wait(lock);
            continue;
        }
        if (wake_.wait_until(lock, nextTimed_) == std::cv_status::no_timeout) continue;
        if (timedSeconds_ == 0 || std::chrono::steady_clock::now() < nextTimed_) continue;
        // Counted from the due time, not from now, so delays do not add up: every 10 seconds stays
        // at 10, 20, 30.
        nextTimed_ += std::chrono::seconds(timedSeconds_);
        const uint64_t setting = timedSetting_;
        // Building the reply may take other locks or time; Send must not wait for that.
        lock.unlock();
        std::string reply = timed_();
        lock.lock();
        // A TIMED setting made meanwhile (USTATUSOFF, say) comes before this
        // reply in the client's order: the reply is not sent.
        if (setting != timedSetting_) continue;
        if (!finishing_ && queuedBytes_ + reply.size() <= kMaxQueuedBytes) {
            queuedBytes_ += reply.size();
            queue_.push_back(std::move(reply));
        } else if (!finishing_) {
            FailLocked("the client does not read its replies");
        }
    }
}

bool ReplyWriter::SendAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed connection into an EPIPE error instead of a signal that
        // would end the process.
        ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            std::lock_guard lock(mutex_);
            FailLocked(std::string("cannot send: ") + std::strerror(errno));
            return false;
        }
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (finishing_) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(finishBy_ -
                                                                                  std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    FailLocked("the client did not take its last replies");
                    return false;
                }
                // At most a second at a time: with 2500 ms left and a client that takes nothing,
                // the waits are about 1000, 1000 and 500 ms.
                timeoutMs = static_cast<int>(std::min<long long>(left.count(), 1000));
            } else {
                timeoutMs = 1000;  // checks again for Finish's bound
            }
        }
        if (WaitForSocket(fd_, POLLOUT, stop_, timeoutMs) < 0) return false;
    }
    return true;
}
