// How far a sender has come through a job stream: the pages whose every
// byte lies before an offset. A sender counts by it the sides a printer
// can have printed of what went out on a connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "job-stream.h"

namespace zxpjl {

// The pages of `stream` (from its start) that end at or before `offset`.
std::size_t PagesWithin(const JobStream& stream, uint64_t offset);

}  // namespace zxpjl
