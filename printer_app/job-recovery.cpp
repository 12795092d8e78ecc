// What a server that stopped without finishing its jobs (killed, crashed,
// the machine lost its power) leaves is put right when the next one starts:
// PAPPL 1.3.1 would load a job that was printing as still printing, with
// nothing to print it (it could never end or be cancelled, and every
// shutdown would wait for it), leave its files, and start no queued job
// until a new one came. Here such a job is ended before PAPPL loads it, the
// files no job owns are removed, and the queues start once the server runs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include "job-counts.h"
#include "printer-app.h"
#include "temp-file.h"
#include "unique-handle.h"

namespace {

constexpr std::string_view kInterrupted =
    "The printer application stopped while this job was printing; the job was not finished. "
    "Print it again if its pages are needed.";
constexpr std::string_view kDocumentLost =
    "The printer application stopped before this job's document was kept; the job cannot be printed.";

// A job the state file holds as unfinished, ended here.
struct EndedJob {
    int printerId = 0;
    int jobId = 0;
    std::string_view message;
};

struct Options {
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { cupsFreeOptions(count, list); }
    int count = 0;
    cups_option_t* list = nullptr;
    const char* Get(const char* name) const { return cupsGetOption(name, count, list); }
};

// A state file line "Name name="value" ..." as PAPPL writes it: each value
// in double quotes, backslash before a backslash or a double quote.
std::string FormatLine(std::string_view name, const Options& options) {
    std::string line(name);
    for (int i = 0; i < options.count; ++i) {
        line += ' ';
        line += options.list[i].name;
        line += "=\"";
        for (const char* c = options.list[i].value; *c != '\0'; ++c) {
            if (*c == '\\' || *c == '"') line += '\\';
            line += *c;
        }
        line += '"';
    }
    return line;
}

int IntegerOption(const Options& options, const char* name, int missing) {
    const char* text = options.Get(name);
    return text != nullptr ? std::atoi(text) : missing;
}

// `line`, a "Job ..." line of the printer `printerId`, rewritten as an
// aborted job when the job was left unfinished; `ended` gets it.
std::string EndUnfinishedJob(const std::string& line, int printerId, std::vector<EndedJob>& ended) {
    Options options;
    options.count = cupsParseOptions(line.c_str() + 4, 0, &options.list);
    const int state = IntegerOption(options, "state", IPP_JSTATE_HELD);
    if (state >= IPP_JSTATE_STOPPED) return line;
    const char* document = options.Get("filename");
    struct stat info {};
    const bool documentKept = document != nullptr && ::stat(document, &info) == 0;
    std::string_view message;
    if (state == IPP_JSTATE_PROCESSING) {
        message = kInterrupted;
    } else if (!documentKept) {
        message = kDocumentLost;
    } else {
        return line;  // queued or held: it prints as it would have
    }
    ended.push_back({printerId, IntegerOption(options, "id", 0), message});
    // Its document is removed with the files no job owns (PrepareJobs).
    options.count = cupsRemoveOption("filename", options.count, &options.list);
    options.count = cupsAddIntegerOption("state", IPP_JSTATE_ABORTED, options.count, &options.list);
    options.count =
        cupsAddIntegerOption("state_reasons", PAPPL_JREASON_ABORTED_BY_SYSTEM, options.count, &options.list);
    if (options.Get("completed") == nullptr) {
        options.count = cupsAddOption("completed", std::to_string(std::time(nullptr)).c_str(), options.count,
                                      &options.list);
    }
    return FormatLine("Job", options);
}

// Writes `text` to a new exclusive 0600 file beside `path`. Returns the
// owner, empty when it cannot be written.
TempFile WriteBeside(const std::string& path, const std::string& text) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string error;
    return WriteTempFile(dir, "." + name + ".load-", text, error);
}

// Calls `action(match, path)` for each file of `dir` whose name matches
// `pattern`.
template <typename Action>
void ForEachFile(const std::string& dir, const std::regex& pattern, Action action) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::cmatch match;
        if (std::regex_match(entry->d_name, match, pattern)) action(match, dir + "/" + entry->d_name);
    }
}

// Removes `path` when it is a regular file of this user.
void RemoveOwnFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        ::unlink(path.c_str());
    }
}

// Removes the job files ("zxprinter-<pid>-...") that processes of this
// program which no longer run left in the temporary directory.
void RemoveDeadProcessFiles() {
    static const std::regex kJobTemp("zxprinter-([0-9]{1,9})-.*");
    ForEachFile(TempDirectory(), kJobTemp, [](const std::cmatch& match, const std::string& path) {
        const auto pid = static_cast<pid_t>(std::stol(match[1]));
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) RemoveOwnFile(path);
    });
}

bool IsActive(pappl_system_t* system, int printerId, int jobId) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
    pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, jobId) : nullptr;
    return job != nullptr && papplJobGetState(job) < IPP_JSTATE_STOPPED;
}

// Once the server runs: the state as loaded goes to the state file (PAPPL
// then removes the attribute files of the jobs ended above), and every
// printer with queued jobs starts the oldest.
bool StartQueues(pappl_system_t* system, void* /*data*/) {
    (void)SaveStateNow(system);
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* /*data*/) {
            if (papplPrinterGetNumberOfActiveJobs(printer) > 0) papplPrinterResume(printer);
        },
        nullptr);
    return false;
}

// PAPPL saves a changed state only when its main loop wakes (a connection,
// or a timer); this timer wakes it every second.
bool WakeMainLoop(pappl_system_t* /*system*/, void* /*data*/) { return true; }

void CountNewJobs(pappl_system_t* system, pappl_printer_t* /*printer*/, pappl_job_t* job, pappl_event_t event,
                  void* /*data*/) {
    if (job != nullptr && (event & PAPPL_EVENT_JOB_CREATED) != 0 && papplSystemIsRunning(system)) RegisterJob(job);
}

}  // namespace

std::string JobFileStem() { return "zxprinter-" + std::to_string(::getpid()) + "-"; }

bool LoadStateRecovering(pappl_system_t* system, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return papplSystemLoadState(system, path.c_str());
    std::string text, line;
    std::vector<EndedJob> ended;
    int printerId = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("<Printer ") && line.ends_with(">")) {
            Options options;
            std::string values = line.substr(9, line.size() - 10);
            options.count = cupsParseOptions(values.c_str(), 0, &options.list);
            printerId = IntegerOption(options, "id", 0);
        } else if (line.starts_with("Job ")) {
            line = EndUnfinishedJob(line, printerId, ended);
        }
        text += line;
        text += '\n';
    }
    if (ended.empty()) return papplSystemLoadState(system, path.c_str());
    TempFile rewritten = WriteBeside(path, text);
    if (!rewritten) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to end the unfinished jobs of \"%s\"", path.c_str());
        return papplSystemLoadState(system, path.c_str());
    }
    if (!papplSystemLoadState(system, rewritten.path().c_str())) return false;
    for (const EndedJob& job : ended) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, job.printerId, nullptr);
        pappl_job_t* loaded = printer != nullptr ? papplPrinterFindJob(printer, job.jobId) : nullptr;
        if (loaded == nullptr) continue;
        papplJobSetMessage(loaded, "%.*s", static_cast<int>(job.message.size()), job.message.data());
        papplLogJob(loaded, PAPPL_LOGLEVEL_WARN, "Aborted: %.*s", static_cast<int>(job.message.size()),
                    job.message.data());
    }
    return true;
}

void PrepareJobs(pappl_system_t* system, const std::string& spoolDir) {
    // PAPPL's job files: "p<printer id>j<job id>-<name>.<extension>".
    static const std::regex kJobFile("p([0-9]{5})j([0-9]{9})-.*");
    ForEachFile(spoolDir, kJobFile, [&](const std::cmatch& match, const std::string& path) {
        if (!IsActive(system, std::stoi(match[1]), std::stoi(match[2]))) RemoveOwnFile(path);
    });
    RemoveDeadProcessFiles();
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* /*data*/) {
            papplPrinterIterateActiveJobs(
                printer, [](pappl_job_t* job, void* /*data*/) { RegisterJob(job); }, nullptr, 1, 0);
        },
        nullptr);
    papplSystemSetEventCallback(system, CountNewJobs, nullptr);
    papplSystemAddTimerCallback(system, 0, 0, StartQueues, nullptr);
    papplSystemAddTimerCallback(system, 0, 1, WakeMainLoop, nullptr);
}
