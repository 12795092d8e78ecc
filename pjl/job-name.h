// The name a job goes under on the printer, for both front ends: unique
// per job (the job's number on its server and this host's name first), then
// its title, so that the printer's job events of this job can be told from
// another host's or an earlier job's. First, so that a printer that keeps
// only the start of a long name still tells them apart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zxpjl {

// The most of a job name that printers keep (and report back).
inline constexpr std::size_t kMaxPrinterJobName = 80;

// "<job id>@<host> <title>", without quotes and control bytes, at most
// kMaxPrinterJobName bytes (never cut inside a UTF-8 character).
std::string PrinterJobName(std::string_view jobId, std::string_view host, std::string_view title);

// This host's name ("localhost" when it has none).
std::string HostName();

}  // namespace zxpjl
