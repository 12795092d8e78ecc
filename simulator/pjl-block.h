// Splits what a connection sends into blocks: the bytes from a UEL up to
// the next UEL. A block whose PJL lines reach "@PJL ENTER LANGUAGE" is a
// job, which the job reader reads from its UEL; any other block is a status
// exchange, whose lines are answered.
//
// A block is looked at one byte more at a time (ByteSource::Peek), so the
// reader never waits for a byte the client has not sent: a client sends an
// exchange and then waits for its answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "byte-source.h"

inline constexpr std::string_view kUel = "\033%-12345X";

// Bounds of a block before it is known to be a job or an exchange.
inline constexpr std::size_t kMaxPjlLineBytes = 1024;
inline constexpr std::size_t kMaxBlockLines = 60;

struct PjlBlock {
    enum class Kind {
        kEnd,       // the connection has nothing more
        kExchange,  // `lines` (without line ends) were taken from the source
        kJob,       // nothing was taken: the source stands at the job's first byte
        kFault,     // over a bound (`fault` says which); the connection should close
    };
    Kind kind = Kind::kEnd;
    std::vector<std::string> lines;
    std::string fault;
};

// Reads the next block. An exchange is taken up to its closing UEL, which
// is left for the next block; empty blocks (a UEL right after a UEL) are
// passed over. Bytes before a connection's first UEL make a block too.
// Throws ReadError as the source does.
[[nodiscard]] PjlBlock ReadPjlBlock(ByteSource& source);
