// What a server that stopped without finishing its jobs (killed, crashed,
// the machine lost its power) leaves is put right when the next one starts:
// PAPPL 1.3.1 would load a job that was printing as still printing, with
// nothing to print it (it could never end or be cancelled, and every
// shutdown would wait for it), leave its files, and start no queued job
// until a new one came. Here such a job is ended before PAPPL loads it, the
// files no job owns are removed, and the queues start once the server runs.
#include "state/job-recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "log/app-log.h"
#include "model/ipp-values.h"
#include "state/job-counts.h"
#include "state/state-file.h"
#include "temp-file.h"
#include "unique-handle.h"

namespace {

constexpr std::string_view kInterrupted =
    "The printer application stopped while this job was printing; the job was not finished. "
    "Print it again if its pages are needed.";
constexpr std::string_view kDocumentLost =
    "The printer application stopped before this job's document was kept; the job cannot be printed.";

// The number `text` is made of (digits only), or nullopt.
std::optional<long> Number(std::string_view text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool digitsOnly = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
    if (!digitsOnly || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The printer and job id of one of PAPPL's job files, named
// "p<printer id, 5 digits>j<job id, 9 digits>-<name>.<extension>".
std::optional<std::pair<int, int>> JobFileIds(std::string_view name) {
    if (name.size() < 17 || name[0] != 'p' || name[6] != 'j' || name[16] != '-') return std::nullopt;
    std::optional<long> printer = Number(name.substr(1, 5)), job = Number(name.substr(7, 9));
    if (!printer || !job) return std::nullopt;
    return std::pair{static_cast<int>(*printer), static_cast<int>(*job)};
}

// A job the state file holds as unfinished, ended here.
struct EndedJob {
    int printerId = 0;
    int jobId = 0;
    std::string_view message;
};

// The options of a state file line (cupsParseOptions), freed with it.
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

// The attributes PAPPL gives a job it loads before it reads them again from
// the job's saved attribute file.
constexpr const char* kLoadedAttributes[] = {"job-name", "job-originating-user-name", "job-id",
                                             "job-uri",  "job-uuid",                  "job-printer-uri"};

// Drops from the saved attributes of the job whose document is `document`
// (in the spool directory: "p<printer id>j<job id>-<name>.<extension>", its
// attributes beside it with the extension "ipp") those PAPPL gives it
// anyway, so that the loaded job has each attribute once.
void DropAttributesPapplGives(const std::string& document) {
    std::size_t dot = document.rfind('.');
    std::size_t slash = document.rfind('/');
    if (dot == std::string::npos || slash == std::string::npos || dot < slash) return;
    if (!JobFileIds(std::string_view(document).substr(slash + 1))) return;  // not PAPPL's
    const std::string path = document.substr(0, dot) + ".ipp";
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    IppPtr attrs(ippNew());
    if (!in || ippReadFile(in.get(), attrs.get()) != IPP_STATE_DATA) return;
    bool dropped = false;
    for (const char* name : kLoadedAttributes) {
        while (ipp_attribute_t* attr = ippFindAttribute(attrs.get(), name, IPP_TAG_ZERO)) {
            ippDeleteAttribute(attrs.get(), attr);
            dropped = true;
        }
    }
    if (!dropped) return;
    std::string temp = path + ".XXXXXX";
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out) return;
    bool written = ippWriteFile(out.get(), attrs.get()) == IPP_STATE_DATA && ::fsync(out.get()) == 0;
    if (out.reset() != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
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
        // Queued or held: it prints as it would have.
        DropAttributesPapplGives(document);
        return line;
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

// Calls `action(name, path)` for each entry of the directory `dir`.
template <typename Action>
void ForEachFile(const std::string& dir, Action action) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        action(std::string_view(entry->d_name), dir + "/" + entry->d_name);
    }
}

// The process id in the name of a job's temporary file (JobFileStem, with
// `prefix` "zxprinter-") or of a renderer's directory ("zxrender-").
std::optional<pid_t> JobFilePid(std::string_view name, std::string_view prefix = "zxprinter-") {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    std::size_t dash = name.find('-');
    std::optional<long> pid = dash != std::string_view::npos && dash <= 9 ? Number(name.substr(0, dash)) : std::nullopt;
    if (!pid || *pid <= 0) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

// Removes `path` when it is a regular file of this user.
void RemoveOwnFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        ::unlink(path.c_str());
    }
}

// Removes `path` with what is in it when it is a directory of this user
// (not a link to one).
void RemoveOwnDirectory(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

// Whether `pid` names a process that no longer runs (and is not this one).
bool Gone(std::optional<pid_t> pid) { return pid && *pid != ::getpid() && ::kill(*pid, 0) != 0 && errno == ESRCH; }

// Removes the job files ("zxprinter-<pid>-...") and the renderers'
// directories ("zxrender-<pid>-...") that processes of this program which
// no longer run left in the temporary directory.
void RemoveDeadProcessFiles() {
    ForEachFile(TempDirectory(), [](std::string_view name, const std::string& path) {
        if (Gone(JobFilePid(name))) RemoveOwnFile(path);
        if (Gone(JobFilePid(name, "zxrender-"))) RemoveOwnDirectory(path);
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
// or a timer); this timer wakes it every second, and makes a save that had
// to wait for a document's copy.
bool WakeMainLoop(pappl_system_t* system, void* /*data*/) {
    SaveIfPending(system);
    return true;
}

void CountNewJobs(pappl_system_t* system, pappl_printer_t* /*printer*/, pappl_job_t* job, pappl_event_t event,
                  void* /*data*/) {
    if (job != nullptr && (event & PAPPL_EVENT_JOB_CREATED) != 0 && papplSystemIsRunning(system)) RegisterJob(job);
}

}  // namespace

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
        LogSystem(system, PAPPL_LOGLEVEL_ERROR, "Unable to end the unfinished jobs of \"%s\"", path.c_str());
        return papplSystemLoadState(system, path.c_str());
    }
    if (!papplSystemLoadState(system, rewritten.path().c_str())) return false;
    for (const EndedJob& job : ended) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, job.printerId, nullptr);
        pappl_job_t* loaded = printer != nullptr ? papplPrinterFindJob(printer, job.jobId) : nullptr;
        if (loaded == nullptr) continue;
        papplJobSetMessage(loaded, "%.*s", static_cast<int>(job.message.size()), job.message.data());
        LogJob(loaded, PAPPL_LOGLEVEL_WARN, "Aborted: %.*s", static_cast<int>(job.message.size()),
               job.message.data());
    }
    return true;
}

void PrepareJobs(pappl_system_t* system, const std::string& spoolDir) {
    ForEachFile(spoolDir, [&](std::string_view name, const std::string& path) {
        std::optional<std::pair<int, int>> ids = JobFileIds(name);
        if (ids && !IsActive(system, ids->first, ids->second)) RemoveOwnFile(path);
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
