/*
 * Runs a real zxprinter server in a private directory tree and talks to it as a client would,
 * through ipptool, its own sub-commands and plain HTTP. Start must come first, since it picks the
 * port that the request URIs are built from; AddPrinter then gives a printer an output directory,
 * and Print, Submit and JobStatus send generated ipptool test files to it. What they report is
 * read back out of ipptool's text output. Failures come back as strings, zero ids or empty states,
 * so that a test can show them together with the server's log.
 */
#include "printer-app-fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include <cups/cups.h>

#include "cups-filter.h"
#include "cups-test-support.h"
#include "unique-handle.h"

namespace fs = std::filesystem;

namespace {

// Start gives up after this long; the limit is looked at between tries, so a slow last try can
// overrun it.
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The first value ipptool displayed for `name` ("name (type) = value").
std::string Displayed(const std::string& out, const std::string& name) {
    // The space and parenthesis after the name keep "job-state" from matching "job-state-reasons".
    // The leading newline means a value on the very first line of the output is not found.
    std::regex line("\\n\\s*" + name + " \\([^)]*\\) = ([^\\n]*)");
    std::smatch match;
    std::string last;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        // Each match replaces the one before, so a name displayed several times yields its last
        // value, and one not displayed yields "".
        last = (*it)[1];
    }
    return last;
}

}  // namespace

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back. The
// socket closes on return, so the port is free for the server but not reserved: another process
// could take it in between. 0 means failure.
int FreePort() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
    socklen_t size = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size) != 0) return 0;
    return ntohs(addr.sin_port);
}

// ipptool puts the URI from its command line in place of $uri. The body continues the operation
// attributes group, so job attributes need a GROUP line of their own in it, and STATUS, EXPECT and
// DISPLAY lines go there too. The user is always erin; the held jobs test finds that exact text
// and replaces it to act as somebody else.
std::string IppRequest(const std::string& name, const std::string& operation, const std::string& body) {
    return "{\n NAME \"" + name + "\"\n OPERATION " + operation +
           "\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
           " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
           " ATTR name requesting-user-name erin\n" +
           body + "\n}\n";
}

RunResult JobInfo(const std::string& jobPath) { return RunProgram(ZXJOBINFO_PATH, {jobPath}); }

std::string WebRequest(int port, const std::string& path, const std::string& form) {
    return WebRequest("127.0.0.1", port, path, form);
}

std::string WebRequest(const std::string& host, int port, const std::string& path, const std::string& form) {
    http_t* http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (http == nullptr) return "no connection";
    httpClearFields(http);
    // An empty form selects GET, so a POST needs at least one field.
    if (form.empty()) {
        if (httpGet(http, path.c_str()) != 0) return "GET failed";
    } else {
        httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
        // The length is set before httpPost because it goes out with the request's header fields.
        httpSetLength(http, form.size());
        if (httpPost(http, path.c_str()) != 0 || httpWrite2(http, form.data(), form.size()) < 0) return "POST failed";
    }
    http_status_t status;
    // Passes over 100 Continue, so that status is the final answer's by the time the body is read.
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    std::string body;
    char buffer[8192];
    for (ssize_t got; (got = httpRead2(http, buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<std::size_t>(got));
    httpClose(http);
    return status == HTTP_STATUS_OK ? body : "status " + std::to_string(status) + "\n" + body;
}

PrinterApp::PrinterApp() {
    for (const char* sub : {"snap", "data", "tmp", "out"}) fs::create_directories(dir_ / sub);
    CopyModelData(dir_ / "data");
    WriteFileBytes(dir_ / "lsan.supp", "leak:libpappl.so\nleak:libcups.so\n");
}

// The server is ended and waited for here, before the members go, so it no longer runs when dir_
// is destroyed.
PrinterApp::~PrinterApp() {
    if (server_) {
        server_->Signal(SIGTERM);
        (void)server_->Wait();
    }
}

void PrinterApp::Kill() {
    if (!server_) return;
    server_->Signal(SIGKILL);
    (void)server_->Wait();
    // Dropping the handle makes ServerPid return 0 and a second Kill or Stop, or the destructor,
    // do nothing.
    server_.reset();
}

void PrinterApp::Stop() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    (void)server_->Wait();
    server_.reset();
}

// The server and the sub-commands get the same environment, so both work on the same private state
// directory.
RunOptions PrinterApp::Environment() const {
    RunOptions options;
    options.env["SNAP_COMMON"] = dir_ / "snap";
    options.env["ZXDATADIR"] = dir_ / "data";
    options.env["TMPDIR"] = dir_ / "tmp";
    options.env["ZXCUPS_ZXFILTER"] = std::string(ZXFILTER_PATH);
    options.env["ZXCUPS_RENDER"] = std::string(ZXRENDER_PATH);
    // PDF jobs of two pages or more get two renderers on any machine: that
    // way (the one that needs a processor more) is the one tested.
    options.env["ZXCUPS_RENDERERS"] = "2";
    options.env["ZXPRINTER_DPI"] = std::to_string(kTestDpi);
    options.env["XDG_CONFIG_HOME"] = dir_ / "snap";
    // Under LeakSanitizer: what PAPPL's main loop and libcups keep (the
    // sub-commands' option arrays) is theirs, not the application's.
    options.env["LSAN_OPTIONS"] = "suppressions=" + (dir_ / "lsan.supp");
    // Applied last, so a test's serverEnv replaces any value set above.
    for (const auto& [name, value] : serverEnv) options.env[name] = value;
    return options;
}

std::string PrinterApp::Start() {
    // Each Start takes a new port, so a URI obtained before a Stop or Kill must be asked for again
    // after the restart.
    port_ = FreePort();
    if (port_ == 0) return "no free port";
    std::vector<std::string> args{"server", "-o", "server-port=" + std::to_string(port_), "-o",
                                  "listen-hostname=127.0.0.1", "-o", "tls=off", "-o", "log-level=debug", "-o",
                                  "log-file=" + (dir_ / "snap/zxprinter.log")};
    // The printers' file devices write in the private output directory (a
    // test's own file-directories option comes later and wins).
    args.insert(args.end(), {"-o", "file-directories=" + (dir_ / "out")});
    for (const std::string& option : serverOptions) args.insert(args.end(), {"-o", option});
    server_ = std::make_unique<RunningProgram>(ZXPRINTER_PATH, args, Environment());
    // Any IPP answer will do: there is no printer yet.
    std::string test = IppRequest("Up", "Get-Printer-Attributes", " STATUS successful-ok\n STATUS client-error-not-found");
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    std::string uri = "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print";
    while (std::chrono::steady_clock::now() < deadline) {
        // ipptool fails while nothing listens yet, which just leads to another try. Either of the
        // two STATUS lines lets it succeed, so "not found" also proves the server is up.
        if (Ipptool(uri, test).status == 0) return {};
        std::this_thread::sleep_for(kPollInterval);
    }
    return "zxprinter did not answer on port " + std::to_string(port_) + ":\n" + Log();
}

RunResult PrinterApp::Command(const std::vector<std::string>& args) const {
    return RunProgram(ZXPRINTER_PATH, args, Environment());
}

std::string PrinterApp::AddPrinter(const std::string& name) {
    // The directory is made before the printer that writes to it is added, and Outputs lists this
    // same directory.
    fs::create_directories(dir_ / ("out/" + name));
    RunResult result = Command({"add", "-d", name, "-v", "file://" + (dir_ / ("out/" + name)), "-m", "zelnor_xy100"});
    if (result.status != 0) return "zxprinter add failed: " + result.err + result.out;
    return {};
}

std::string PrinterApp::PrinterUri(const std::string& name) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + name;
}

std::string PrinterApp::WebUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> PrinterApp::Outputs(const std::string& name) const {
    std::vector<std::string> files;
    // Throws if the directory does not exist, so the printer must have been added with AddPrinter.
    // The order of a directory listing is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(dir_ / ("out/" + name))) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> PrinterApp::LeftoverFiles() const {
    // PAPPL removes a finished job's spool files just after the job's state
    // changes: wait for the directories to empty, and report what stays.
    std::vector<std::string> files;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        files.clear();
        for (const char* sub : {"tmp", "snap/zxprinter.d"}) {
            // With an error code, a directory that does not exist counts as empty instead of
            // throwing.
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(dir_ / sub, ec)) files.push_back(entry.path());
        }
        // Returns at once when both directories are empty; otherwise the list from the last look
        // after 10 s is what stayed.
        if (files.empty() || std::chrono::steady_clock::now() >= deadline) return files;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string PrinterApp::Log() const {
    std::error_code ec;
    return fs::exists(dir_ / "snap/zxprinter.log", ec) ? ReadFileBytes(dir_ / "snap/zxprinter.log") : "";
}

RunResult PrinterApp::Ipptool(const std::string& uri, const std::string& testText,
                              const std::vector<std::string>& extraArgs) const {
    // Every call rewrites this one file, so calls on the same PrinterApp must not overlap.
    std::string testPath = dir_ / "request.test";
    WriteFileBytes(testPath, testText);
    std::vector<std::string> args{"-t"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back(uri);
    args.push_back(testPath);
    return RunProgram(FindTool("ipptool"), args);
}

int PrinterApp::Submit(const std::string& printer, const std::string& file, const std::string& format,
                       const std::string& jobName, const std::vector<JobAttr>& attrs) const {
    std::string body = " ATTR name job-name \"" + jobName + "\"\n ATTR mimeMediaType document-format " + format +
                       "\n GROUP job-attributes-tag\n";
    // For example {"keyword", "job-hold-until", "indefinite"} becomes " ATTR keyword
    // job-hold-until indefinite".
    for (const JobAttr& attr : attrs) body += " ATTR " + attr.syntax + " " + attr.name + " " + attr.value + "\n";
    body += " FILE " + file + "\n STATUS successful-ok\n EXPECT job-id\n DISPLAY job-id";
    RunResult result = Ipptool(PrinterUri(printer), IppRequest("Submit", "Print-Job", body));
    std::string id = Displayed(result.out, "job-id");
    // IPP job ids start at 1, so 0 cannot be mistaken for a job.
    return id.empty() ? 0 : std::stoi(id);
}

// For a job the server does not know, the state, reasons and message stay empty while id is still
// the one asked for. The impressions count is found only in log.
JobEnd PrinterApp::JobStatus(const std::string& printer, int id) const {
    std::string body = " ATTR integer job-id " + std::to_string(id) +
                       "\n STATUS successful-ok\n DISPLAY job-state\n DISPLAY job-state-reasons\n"
                       " DISPLAY job-state-message\n DISPLAY job-impressions-completed";
    RunResult result = Ipptool(PrinterUri(printer), IppRequest("Status", "Get-Job-Attributes", body));
    JobEnd end;
    end.id = id;
    end.log = result.out + result.err;
    end.state = Displayed(result.out, "job-state");
    end.reasons = Displayed(result.out, "job-state-reasons");
    end.message = Displayed(result.out, "job-state-message");
    return end;
}

JobEnd PrinterApp::Print(const std::string& printer, const std::string& file, const std::string& format,
                         const std::vector<JobAttr>& attrs, const std::string& jobName) const {
    std::string body = " ATTR name job-name \"" + jobName + "\"\n ATTR mimeMediaType document-format " + format +
                       "\n GROUP job-attributes-tag\n";
    for (const JobAttr& attr : attrs) body += " ATTR " + attr.syntax + " " + attr.name + " " + attr.value + "\n";
    body += " FILE " + file + "\n STATUS successful-ok\n EXPECT job-id\n DISPLAY job-id";
    RunResult submitted = Ipptool(PrinterUri(printer), IppRequest("Print", "Print-Job", body));
    JobEnd end;
    std::string id = Displayed(submitted.out, "job-id");
    // The job was not accepted: id stays 0, state stays "", and the log holds ipptool's answer.
    if (id.empty()) {
        end.log = submitted.out + submitted.err;
        return end;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls until one of the three final states. A job that stays held or never ends takes the
    // full 120 s and comes back with its last seen state and a note in the log.
    while (std::chrono::steady_clock::now() < deadline) {
        end = JobStatus(printer, std::stoi(id));
        if (end.state == "completed" || end.state == "aborted" || end.state == "canceled") return end;
        std::this_thread::sleep_for(kPollInterval);
    }
    end.log += "\n(job did not end)";
    return end;
}

std::string PrinterJobTitle(int id, const std::string& title) {
    char host[256] = {};
    // One byte less than the buffer is offered, so a truncated host name still ends in the zero
    // the array was filled with. Job 7 titled "Small" on a host called lab gives "7@lab Small".
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
    return std::to_string(id) + "@" + host + " " + title;
}

bool EndsWithTrailerOf(const std::string& job, const std::string& title) {
    const std::string uel = "\033%-12345X";
    const std::string end = " " + title + "\"\n" + uel + "\n";
    const std::string start = uel + "@PJL EOJ NAME=\"";
    // Searching from the end finds the last EOJ, so earlier ones in the data do not matter.
    const std::size_t at = job.rfind(start);
    if (at == std::string::npos || !job.ends_with(end)) return false;
    // The job's number, digits, then "@" and the host.
    const std::string tag = job.substr(at + start.size(), job.size() - end.size() - at - start.size());
    const std::size_t sign = tag.find('@');
    // The first non-digit must be the "@" itself, with at least one digit before it and one
    // character after. "7@lab" passes; "@lab", "7@" and "a7@lab" do not. The host is not compared
    // with this machine's name.
    return sign != 0 && sign != std::string::npos && sign + 1 < tag.size() &&
           tag.find_first_not_of("0123456789") == sign;
}
