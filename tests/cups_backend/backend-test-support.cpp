/*
 * Puts the zxsocket backend under test into a private cupsd, makes queues that print through it to
 * the simulator, and reads queue and job state back over IPP. InstallBackend has to come before a
 * job needs the backend. The attribute readers open a new connection for each call, so a test can
 * poll them while a job prints.
 */
#include "backend-test-support.h"

#include <cups/cups.h>

#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

std::string BackendPath() { return ZXSOCKET_PATH; }
std::string SimulatorPath() { return ZXPRINTER_SIM_PATH; }

std::string BackendUri(const SimulatedPrinter& printer) {
    return "zxsocket://127.0.0.1:" + std::to_string(printer.port());
}

void InstallBackend(const Scheduler& scheduler) {
    const fs::path dir = scheduler.Path("lib/backend");
    // The scheduler's backend directory must still be a symlink here: read_symlink throws on a
    // real directory, so a second call for the same scheduler fails. Removing the link leaves the
    // system's directory untouched.
    const fs::path system = fs::read_symlink(dir);
    fs::remove(dir);
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms(0755), fs::perm_options::replace);
    for (const auto& entry : fs::directory_iterator(system)) {
        if (entry.path().filename().string().starts_with("zx")) continue;  // only the one under test
        fs::create_symlink(entry.path(), dir / entry.path().filename());
    }
    fs::copy_file(BackendPath(), dir / "zxsocket");
    fs::permissions(dir / "zxsocket", fs::perms(0755), fs::perm_options::replace);
}

void AddBackendQueue(const Scheduler& scheduler, const std::string& queue, const std::string& uri) {
    // After -p, -E enables the queue and lets it accept jobs; before it, -E would ask for
    // encryption. A failed assertion leaves only this function, so callers check HasFatalFailure.
    RunResult result = scheduler.Client("lpadmin", {"-p", queue, "-E", "-v", uri, "-P", ZX_PPD_PATH});
    ASSERT_EQ(result.status, 0) << result.err << result.out;
}

namespace {

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// A failed connection or request gives an empty map, which callers using [] see as empty strings.
std::map<std::string, std::string> Attributes(const Scheduler& scheduler, ipp_op_t operation,
                                              const char* uriName, const std::string& uri) {
    std::map<std::string, std::string> found;
    std::unique_ptr<http_t, HttpCloser> http(
        httpConnect2(scheduler.Socket().c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr));
    if (!http) return found;
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    // cupsDoRequest frees the request, so only the response needs an owner.
    std::unique_ptr<ipp_t, IppDeleter> response(cupsDoRequest(http.get(), request, "/"));
    if (!response) return found;
    for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr; attr = ippNextAttribute(response.get())) {
        // Separators between attribute groups have no name.
        if (ippGetName(attr) == nullptr) continue;
        char value[4096];
        ippAttributeString(attr, value, sizeof value);
        found[ippGetName(attr)] = value;
    }
    return found;
}

}  // namespace

std::map<std::string, std::string> PrinterAttributes(const Scheduler& scheduler, const std::string& queue) {
    return Attributes(scheduler, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri",
                      "ipp://localhost/printers/" + queue);
}

std::map<std::string, std::string> JobAttributes(const Scheduler& scheduler, const std::string& jobId) {
    // "zx-12" gives "12"; without a dash, rfind's npos plus 1 wraps to 0 and the whole id is used.
    return Attributes(scheduler, IPP_OP_GET_JOB_ATTRIBUTES, "job-uri",
                      "ipp://localhost/jobs/" + jobId.substr(jobId.rfind('-') + 1));
}

// Compares whole items, so "media-empty" does not match "media-empty-error". False can also mean
// that the query failed.
bool QueueHasReason(const Scheduler& scheduler, const std::string& queue, const std::string& reason) {
    std::stringstream reasons(PrinterAttributes(scheduler, queue)["printer-state-reasons"]);
    for (std::string item; std::getline(reasons, item, ',');) {
        if (item == reason) return true;
    }
    return false;
}
