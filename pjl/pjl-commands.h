// The requests the driver sends a printer: each a PJL exchange of its own,
// wrapped in UELs, never inside a job.
#pragma once

#include <string>
#include <string_view>

namespace zxpjl {

inline constexpr std::string_view kUel = "\033%-12345X";

// What an exchange asks for.
struct StatusRequest {
    bool enableUnsolicited = false;  // USTATUS DEVICE=ON, JOB=ON, PAGE=ON
    bool status = true;              // INFO STATUS
    bool config = true;              // INFO CONFIG (toner levels)
    bool pageCount = false;          // INFO PAGECOUNT
    bool id = false;                 // INFO ID
};

// The bytes of one exchange: UEL, "@PJL", the requests, "@PJL ECHO <token>",
// UEL; lines end with "\r\n". `token` is letters, digits and '-' only.
std::string BuildExchange(const StatusRequest& request, std::string_view token);

}  // namespace zxpjl
