/*
 * Runs a private cupsd for tests and drives it with the CUPS client programs and plain HTTP. Start
 * builds a tree under /tmp from links to the system's CUPS programs and copies of the programs
 * under test, writes both configuration files and launches the daemon. Adding queues, printing and
 * waiting go through Client, which points each program at the private socket, so they need a
 * successful Start first. Job results are read back from lpstat and from the error log.
 */
#include "cups-scheduler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Bounds one WaitCompleted call, not a whole test.
constexpr auto kJobTimeout = std::chrono::seconds(60);

// A port on 127.0.0.1 that nothing listens on now.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port asks the kernel to pick a free port, which getsockname then reads back.
    // A failure at any step returns 0.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace

bool Scheduler::Start(std::string& error) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/zxcups-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        error = "mkdtemp failed";
        return false;
    }
    // Set only once the directory exists, so after a failed mkdtemp the destructor has nothing to
    // remove. mkdtemp gives mode 0700, and the chmod lets the user that runs the filters in.
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log", "lib/filter", "bin", "data"}) {
        fs::create_directories(root_ + "/" + sub);
    }
    // The system's CUPS programs, and ours beside its filters.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups")) {
        // lib/filter is already a real directory of this tree, filled entry by entry below, so it
        // cannot be a link as well.
        if (entry.path().filename() != "filter") {
            fs::create_symlink(entry.path(), root_ + "/lib/" + entry.path().filename().string());
        }
    }
    // Only CUPS's own filters: a driver installed on the machine must not
    // stand in for the one under test.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
        if (entry.path().filename().string().starts_with("zx")) continue;
        fs::create_symlink(entry.path(), root_ + "/lib/filter/" + entry.path().filename().string());
    }
    fs::copy_file(ZXCUPS_PATH, root_ + "/lib/filter/zxfilter-cups");
    fs::copy_file(FilterPath(), root_ + "/bin/zxfilter");
    // The renderer too, where it is a program of the build.
    const std::string render = ZXRENDER_PATH;
    // The value "gs" is a bare command name with no file to copy; other values are taken as the
    // path of a program.
    const std::string renderer = render == "gs" ? render : root_ + "/bin/zxrender";
    if (render != "gs") fs::copy_file(render, renderer);
    CopyModelData(root_ + "/data");
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        // Setting permissions follows links, so without this the system's own files would be
        // changed.
        if (entry.is_symlink()) continue;
        // This takes the execute bit from every copied file, so the programs must get theirs back
        // after the loop, not before it.
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace);
    }
    fs::permissions(root_ + "/lib/filter/zxfilter-cups", fs::perms(0755), fs::perm_options::replace);
    fs::permissions(root_ + "/bin/zxfilter", fs::perms(0755), fs::perm_options::replace);
    if (render != "gs") fs::permissions(renderer, fs::perms(0755), fs::perm_options::replace);

    // Chosen before the configuration is written, because the Listen line needs the number.
    port_ = FreePort();
    WriteFileBytes(root_ + "/etc/cupsd.conf",
                   "LogLevel debug\nListen " + Socket() + "\nListen 127.0.0.1:" + std::to_string(port_) +
                       "\nServerName 127.0.0.1\nBrowsing No\nWebInterface Yes\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // FileDevice lets queues use the file: URIs that AddQueue and AddPipeQueue give them.
    // ServerBin makes cupsd look for filters in this tree, and SetEnv hands the variables on to
    // them.
    WriteFileBytes(root_ + "/etc/cups-files.conf",
                   "ServerRoot " + root_ + "/etc\nRequestRoot " + root_ + "/spool\nTempDir " + TempDirPath() +
                       "\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/state\nServerBin " + root_ +
                       "/lib\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                       "/log/access_log\nPageLog " + root_ + "/log/page_log\nFileDevice Yes\nSystemGroup root\n"
                       "SetEnv ZXDATADIR " + root_ + "/data\nSetEnv ZXCUPS_ZXFILTER " + root_ +
                       "/bin/zxfilter\nSetEnv ZXCUPS_RENDER " + ZXRENDER_PATH + "\nSetEnv ZXCUPS_DPI " +
                       std::to_string(kDpi) + "\n");

    error = cupsd_.Start(root_, Socket());
    return error.empty();
}

// cupsd has to end first, or it could still write into the tree while it is removed. The
// error_code overload keeps remove_all from throwing out of a destructor.
Scheduler::~Scheduler() {
    cupsd_.Stop();
    if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

RunResult Scheduler::Client(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-h", Socket()});
    return RunProgram(FindTool(program), args);
}

void Scheduler::AddQueue(const std::string& name, const std::string& device) const {
    int fd = ::open(device.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // After -p, the -E option enables the queue and lets it accept jobs; before -p it would ask
    // for encryption. A failed ASSERT leaves only this function, so a caller that must stop too
    // checks HasFatalFailure().
    RunResult result = Client("lpadmin", {"-p", name, "-E", "-v", "file://" + device, "-P", ZX_PPD_PATH});
    ASSERT_EQ(result.status, 0) << result.err;
}

std::string Scheduler::Print(const std::string& queue, const std::string& title, const std::string& file,
                             const std::vector<std::string>& options) const {
    std::vector<std::string> args = {"-d", queue, "-t", title};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    RunResult result = Client("lp", args);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string prefix = "request id is ";
    std::size_t at = result.out.find(prefix);
    // For "request id is q-7 (1 file(s))" the id starts at 14 and the next space is at 17, which
    // gives "q-7". Output without the prefix gives an empty id.
    if (at == std::string::npos) return {};
    at += prefix.size();
    return result.out.substr(at, result.out.find(' ', at) - at);
}

void Scheduler::AddPipeQueue(const std::string& name, const std::string& fifo) const {
    // The umask can take bits from this mode (022 leaves 0644), so the chmod sets it again for
    // writers of other users.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ::chmod(fifo.c_str(), 0666);
    RunResult result = Client("lpadmin", {"-p", name, "-E", "-v", "file://" + fifo, "-P", ZX_PPD_PATH});
    ASSERT_EQ(result.status, 0) << result.err;
}

bool Scheduler::JobLogged(const std::string& id, const std::string& text) const {
    std::string log = Log();
    // The last hyphen is the one before the number, as queue names may hold hyphens too. For "q-1"
    // the tag is "[Job 1] ", whose bracket keeps job 12 from matching.
    std::string tag = "[Job " + id.substr(id.rfind('-') + 1) + "] ";
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
        // On a last line without a newline, end is npos and substr takes the rest of the log.
        std::size_t end = log.find('\n', at);
        if (log.substr(at, end - at).find(text) != std::string::npos) return true;
    }
    return false;
}

bool Scheduler::WaitCompleted(const std::string& id) const {
    auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out = Client("lpstat", {"-W", "completed", "-o"}).out;
        // The space keeps "q-1" from matching "q-10".
        if (out.find(id + " ") != std::string::npos) return true;
        // Gives up early instead of using the whole timeout. The text is looked for in the whole
        // log, not just in lines of job `id`.
        if (Log().find("Job stopped due to filter errors") != std::string::npos) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string HttpExchange(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string response;
    // HTTP/1.0 ends the response by closing the connection, so reading goes on until recv returns
    // 0. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // test program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return response;
}

std::string SetDefaultsOnTheWeb(int port, const std::string& queue, const std::string& form) {
    // Any page of the interface hands out the session cookie the form needs.
    std::string page = HttpExchange(port, "GET /admin/ HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string mark = "org.cups.sid=";
    std::size_t at = page.find(mark);
    if (at == std::string::npos) return "no session cookie: " + page;
    // "org.cups.sid=abc; path=/" gives "abc".
    std::string sid = page.substr(at + mark.size(), page.find_first_of(";\r\n", at) - at - mark.size());
    // The form always carries the banner and policy fields beside the options.
    std::string body = "org.cups.sid=" + sid + "&op=set-printer-options&printer_name=" + queue +
                       "&job_sheets_start=none&job_sheets_end=none&printer_error_policy=stop-printer"
                       "&printer_op_policy=default&" + form;
    // The session id goes out twice, as the cookie and as a form field. `queue` and `form` enter
    // the body as they are, so they must already be URL-encoded.
    return HttpExchange(port, "POST /admin/ HTTP/1.0\r\nHost: 127.0.0.1\r\nCookie: org.cups.sid=" + sid +
                                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
}
