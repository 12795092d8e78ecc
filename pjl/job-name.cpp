// The job's name on the printer; see job-name.h.
#include "job-name.h"

#include <limits.h>
#include <unistd.h>

#include "job-stream.h"

namespace zxpjl {

std::string PrinterJobName(std::string_view jobId, std::string_view host, std::string_view title) {
    std::string name = std::string(jobId) + "@" + std::string(host);
    if (!title.empty()) name += " " + std::string(title);
    return CleanJobName(name, kMaxPrinterJobName);
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

}  // namespace zxpjl
