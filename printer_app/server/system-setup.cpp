// The system callback: where the state file, spool directory and log are,
// which port and addresses the application listens on, and its drivers.
#include "server/system-setup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "devices/device-base.h"
#include "devices/device-job.h"
#include "devices/status-monitor.h"
#include "jobs/job-jpeg.h"
#include "jobs/job-limits.h"
#include "jobs/job-pdf.h"
#include "jobs/job-png.h"
#include "log/app-log.h"
#include "model/render-resolution.h"
#include "server/access-control.h"
#include "server/client-limits.h"
#include "server/corrections-check.h"
#include "server/driver-callbacks.h"
#include "server/ipp-operations.h"
#include "server/ipp-request-refusal.h"
#include "server/process-groups.h"
#include "server/prompt-shutdown.h"
#include "server/server-option.h"
#include "server/tls-directory.h"
#include "state/job-recovery.h"
#include "state/own-directories.h"
#include "state/state-file.h"
#include "state/state-load.h"
#include "temp-file.h"
#include "web/web-labels.h"
#include "zxfiletool.h"

namespace {

constexpr const char* kName = "zxprinter";
constexpr int kDefaultPort = 8000;
// The largest -o max-document-mib (16 GiB).
constexpr long kMostDocumentMib = 16384;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// PAPPL's main loop keeps its control socket in SNAP_COMMON when that is
// set; the state, spool directory and log then go there too, so that one
// variable moves the whole application (the tests use it).
std::string StatePath(int numOptions, cups_option_t* options) {
    if (std::string path = ServerOption("state-file", numOptions, options); !path.empty()) return path;
    if (std::string dir = Env("SNAP_COMMON"); !dir.empty()) return dir + "/" + kName + ".state";
    if (::getuid() == 0) return std::string("/var/lib/") + kName + ".state";
    if (std::string dir = Env("XDG_CONFIG_HOME"); !dir.empty()) return dir + "/" + kName + ".state";
    if (std::string home = Env("HOME"); !home.empty()) return home + "/.config/" + kName + ".state";
    return std::string("/tmp/") + kName + std::to_string(::getuid()) + ".state";
}

std::string SpoolPath(int numOptions, cups_option_t* options) {
    if (std::string path = ServerOption("spool-directory", numOptions, options); !path.empty()) return path;
    if (std::string dir = Env("SNAP_COMMON"); !dir.empty()) return dir + "/" + kName + ".d";
    if (::getuid() == 0) return std::string("/var/spool/") + kName;
    std::string tmp = Env("TMPDIR");
    return (tmp.empty() ? std::string("/tmp") : tmp) + "/" + kName + std::to_string(::getuid()) + ".d";
}

std::string LogPath(int numOptions, cups_option_t* options) {
    if (std::string path = ServerOption("log-file", numOptions, options); !path.empty()) return path;
    if (std::string dir = Env("SNAP_COMMON"); !dir.empty()) return dir + "/" + kName + ".log";
    return "syslog";
}

// Why PAPPL 1.3.1 cannot rotate the log `logFile`, or "" when it can. Once
// the log is past its size, PAPPL renames the file, opens it again and logs
// that, all with its log lock held; when the log it then writes to is still
// past the size (standard error, which is "-": its file is never renamed; a
// file it cannot rename), the write waits for that lock forever, and with
// it every thread that logs.
std::string LogRotationTrap(const std::string& logFile) {
    if (logFile == "-") return "the log is standard error";
    if (logFile == "syslog" || logFile.empty()) return {};  // not a file: PAPPL never rotates it
    struct stat info {};
    if (::lstat(logFile.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return "the log is no regular file";
    const std::string::size_type slash = logFile.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : logFile.substr(0, slash);
    if (::access(dir.c_str(), W_OK) != 0) return "the log's directory is not writable";
    return {};
}

// Standard error, while PAPPL creates the system, when it is the log and a
// regular file: PAPPL logs its first line there before its rotation can be
// turned off (LogRotationTrap), and a file already past PAPPL's size would
// hang it at once. The line goes to a memory file meanwhile and is then
// appended to standard error.
class StderrAside {
public:
    explicit StderrAside(const std::string& logFile) {
        struct stat info {};
        if (logFile != "-" || ::fstat(STDERR_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return;
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        aside_ = ::memfd_create("zxprinter-first-log-lines", MFD_CLOEXEC);
        if (saved_ < 0 || aside_ < 0 || ::dup2(aside_, STDERR_FILENO) < 0) Restore();
    }
    ~StderrAside() { Restore(); }
    StderrAside(const StderrAside&) = delete;
    StderrAside& operator=(const StderrAside&) = delete;

    // Standard error back, with what was written meanwhile.
    void Restore() {
        if (saved_ >= 0) {
            (void)::dup2(saved_, STDERR_FILENO);
            char buffer[4096];
            ssize_t got = 0;
            if (aside_ >= 0 && ::lseek(aside_, 0, SEEK_SET) == 0) {
                while ((got = ::read(aside_, buffer, sizeof buffer)) > 0) {
                    if (::write(STDERR_FILENO, buffer, static_cast<std::size_t>(got)) != got) break;
                }
            }
            ::close(saved_);
        }
        if (aside_ >= 0) ::close(aside_);
        saved_ = aside_ = -1;
    }

private:
    int saved_ = -1;
    int aside_ = -1;
};

pappl_loglevel_t LogLevel(const std::string& text) {
    if (text == "fatal") return PAPPL_LOGLEVEL_FATAL;
    if (text == "error") return PAPPL_LOGLEVEL_ERROR;
    if (text == "warn") return PAPPL_LOGLEVEL_WARN;
    if (text == "debug") return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_INFO;
}

}  // namespace

pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* context) {
    auto* drivers = static_cast<std::vector<pappl_pr_driver_t>*>(context);
    int port = kDefaultPort;
    if (std::string text = ServerOption("server-port", numOptions, options); !text.empty()) {
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 65535) {
            std::fprintf(stderr, "zxprinter: Bad server-port value \"%s\".\n", text.c_str());
            return nullptr;
        }
        port = static_cast<int>(value);
    }
    for (auto [name, target, most] : {std::tuple{"max-pdf-pages", &Limits().maxPdfPages, 1000000L},
                                      std::tuple{"max-held-jobs-per-user", &Limits().maxHeldJobsPerUser, 100000L},
                                      std::tuple{"max-held-jobs", &Limits().maxHeldJobs, 100000L},
                                      std::tuple{"max-render-seconds", static_cast<long*>(nullptr), 86400L}}) {
        std::string text = ServerOption(name, numOptions, options);
        if (text.empty()) continue;
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || value < (target != nullptr ? 1 : 0) || value > most) {
            std::fprintf(stderr, "zxprinter: Bad %s value \"%s\".\n", name, text.c_str());
            return nullptr;
        }
        if (target != nullptr) {
            *target = value;
        } else {
            Limits().maxRenderSeconds = static_cast<int>(value);
        }
    }
    // The largest document a client may send, in MiB (document-size-guard.cpp).
    if (std::string text = ServerOption("max-document-mib", numOptions, options); !text.empty()) {
        char* end = nullptr;
        long value = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > kMostDocumentMib) {
            std::fprintf(stderr, "zxprinter: Bad max-document-mib value \"%s\".\n", text.c_str());
            return nullptr;
        }
        Limits().maxDocumentBytes = static_cast<long long>(value) << 20;
    }
    if (RenderDpi() == 0) {
        std::fputs("zxprinter: ZXPRINTER_DPI must be 150, 300 or 600.\n", stderr);
        return nullptr;
    }
    if (std::string error = SetupDevices(numOptions, options); !error.empty()) {
        std::fprintf(stderr, "zxprinter: %s.\n", error.c_str());
        return nullptr;
    }
    // PAPPL keeps the paths it is given: they live as long as the process.
    static std::string spoolDir, logFile, statePath;
    spoolDir = SpoolPath(numOptions, options);
    logFile = LogPath(numOptions, options);
    statePath = StatePath(numOptions, options);
    // Made and tightened before PAPPL and the TLS directory use them; said
    // in the log once there is one.
    const std::vector<std::string> directoryNotes = PrepareOwnDirectories(spoolDir, TempDirectory(), statePath);

    unsigned systemOptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG;
    // "-o tls=off": plain IPP only (ipps needs a certificate PAPPL makes).
    if (ServerOption("tls", numOptions, options) == "off") systemOptions |= PAPPL_SOPTIONS_NO_TLS;
    // The key and certificate of ipps connections go beside the state file.
    if ((systemOptions & PAPPL_SOPTIONS_NO_TLS) == 0) {
        if (std::string error = UseTlsDirectory(statePath); !error.empty()) {
            std::fprintf(stderr, "zxprinter: %s; TLS keys stay in libcups's directory.\n", error.c_str());
        }
    }
    StderrAside aside(logFile);
    pappl_system_t* system =
        papplSystemCreate(static_cast<pappl_soptions_t>(systemOptions), "ZX Printer Application", port, "_print,_universal", spoolDir.c_str(),
                          logFile.c_str(), LogLevel(ServerOption("log-level", numOptions, options)), nullptr, false);
    if (system == nullptr) return nullptr;
    // The program's corrections of PAPPL and libcups are in effect, or the
    // server does not start: the one message tells which is not, and why
    // (PAPPL would add a line of its own for a system not made).
    if (std::optional<std::string> fault = CheckCorrectionsAtStart(system)) {
        aside.Restore();
        std::fprintf(stderr, "zxprinter: %s.\n", fault->c_str());
        papplSystemDelete(system);
        std::exit(1);
    }
    if (std::string trap = LogRotationTrap(logFile); !trap.empty()) {
        papplSystemSetMaxLogSize(system, 0);
        aside.Restore();
        LogSystem(system, PAPPL_LOGLEVEL_INFO, "Log rotation off: %s.", trap.c_str());
    }
    if (std::string error = InstallRequestCheck(system); !error.empty()) {
        std::fprintf(stderr, "zxprinter: %s.\n", error.c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    InstallClientLimits(system);
    for (const std::string& note : directoryNotes) LogSystem(system, PAPPL_LOGLEVEL_INFO, "%s", note.c_str());
    if (!ShutdownCorrectionInEffect()) {
        LogSystem(system, PAPPL_LOGLEVEL_WARN, "PAPPL's main loop was not found: a shutdown waits for held jobs");
    }
    if (std::string error = ConfigureAccess(system, numOptions, options); !error.empty()) {
        std::fprintf(stderr, "zxprinter: %s\n", error.c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    if (std::string groups = DropSupplementaryGroups(); !groups.empty()) {
        LogSystem(system, PAPPL_LOGLEVEL_INFO, "%s", groups.c_str());
    }
    // Safe by default: only this host's own clients, until the administrator
    // names an address ("*": all of them).
    std::string listen = ServerOption("listen-hostname", numOptions, options);
    if (listen.empty()) listen = "localhost";
    if (!papplSystemAddListeners(system, listen == "*" ? nullptr : listen.c_str())) {
        std::fprintf(stderr, "zxprinter: Unable to listen on port %d.\n", port);
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemSetPrinterDrivers(system, static_cast<int>(drivers->size()), drivers->data(), nullptr,
                                 SetPrinterSupplies, SetupDriver, nullptr);
    // Filters to the printer's own format (PDF) come before PAPPL's raster
    // ones: PNG and JPEG images are decoded here.
    papplSystemAddMIMEFilter(system, "image/png", "application/pdf", PrintPng, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", "application/pdf", PrintJpeg, nullptr);
    papplSystemAddMIMEFilter(system, "application/octet-stream", "image/pwg-raster", RefuseUnknownFormat, nullptr);
    papplSystemAddMIMEFilter(system, "application/postscript", "image/pwg-raster", RefuseUnknownFormat, nullptr);
    papplSystemSetOperationCallback(system, HandleOperation, nullptr);
    AddVendorLabels(system);
    papplSystemSetFooterHTML(system, "ZX driver printer application");
    static pappl_version_t version = {"zxprinter", "", "1.0.0", {1, 0, 0, 0}};
    papplSystemSetVersions(system, 1, &version);
    LoadStateOrBackup(system, statePath);
    papplSystemSetSaveCallback(system, SaveStateAtomically, &statePath);
    PrepareJobs(system, spoolDir);
    if (Devices().statusMonitoring) StartStatusMonitor(system, Devices().statusInterval);
    LogSystem(system, PAPPL_LOGLEVEL_INFO, "State file %s, spool directory %s, data root %s", statePath.c_str(),
              spoolDir.c_str(), DataRoot().c_str());
    return system;
}
