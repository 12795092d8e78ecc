// The bytes that go to the printer, from the job's input: the job stream
// is followed at its parts as it passes (zxpjl::JobStream) and sent under
// the job's own name (its header's JOB NAME, and its trailer's EOJ NAME
// where the trailer is zxfilter's), so that the printer's job events can
// be told from other jobs'. After a dropped connection the same object
// builds what goes over the next one: the job from a given side on, under
// a new PJL header, or again whole.
//
// A stream that is not zxfilter's (malformed) goes out as it comes, and
// again whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "job-keeper.h"
#include "job-stream.h"

namespace zxsocket {

class JobSender {
public:
    // `name`: the job's name on the printer (clean, zxpjl::CleanJobName);
    // `keeper`: where the bytes taken are kept for a resend, and
    // `notKept` why it keeps nothing ("" when it does).
    JobSender(std::string name, JobKeeper keeper, std::string notKept)
        : name_(std::move(name)), keeper_(std::move(keeper)), notKept_(std::move(notKept)) {}

    // The next bytes of the input, once Pending() is empty.
    void Take(std::string_view bytes);
    // The input has ended: what was held back goes out as it is.
    void EndInput();
    bool inputEnded() const { return inputEnded_; }

    // What can go to the printer now; empty while more input is needed
    // (or all of it went out). Valid until the next call of any member.
    std::string_view Pending();
    // `count` bytes of Pending() were sent.
    void Sent(std::size_t count);
    // Every byte of the input went out.
    bool done() const;

    // For a new connection after a drop: goes on from page `first` (from
    // 0; zxpjl::ResumePage) under a new header. False when that cannot be
    // done (the stream is not zxfilter's, or a page is gone that was not
    // kept); Whole() is then the way left.
    [[nodiscard]] bool From(std::size_t first);
    // The whole job again over a new connection. False when it was not
    // kept.
    [[nodiscard]] bool Whole();
    // True when the job goes on from page `first` and no page is left:
    // the stream's pages have ended and all of them printed.
    bool AllPrinted(std::size_t first) const;

    // The sides whose every byte went out on this connection.
    long sidesSentHere() const;
    // The first side (from 0) of this connection's part of the job.
    std::size_t base() const { return base_; }
    const zxpjl::JobStream& stream() const { return stream_; }
    // The stream is not zxfilter's: it goes as it came.
    bool blind() const { return blind_; }
    // Why the job cannot be sent again ("" while it can).
    const std::string& notKept() const { return notKept_; }
    // Why Pending() cannot go on: a kept byte could not be read again.
    const std::string& error() const { return error_; }

private:
    uint64_t Limit() const;
    uint64_t TrailerStart() const;
    bool HoldsTrailer() const;
    // The stream's bytes at `offset` (at most `size`) into window_.
    bool Load(uint64_t offset, std::size_t size);

    std::string name_;
    JobKeeper keeper_;
    std::string notKept_, error_;
    zxpjl::JobStream stream_;
    bool blind_ = false;
    bool inputEnded_ = false;
    uint64_t taken_ = 0;     // input bytes taken
    std::string window_;     // stream bytes from windowAt_
    uint64_t windowAt_ = 0;
    uint64_t next_ = 0;      // the next stream byte to send on this connection
    std::string prefix_;     // bytes of our own that go before it (a header, a trailer)
    std::size_t prefixSent_ = 0;
    bool headerOut_ = false;   // this connection's header is queued
    bool trailerOut_ = false;  // the trailer is queued
    std::size_t base_ = 0;
};

}  // namespace zxsocket
