// The system callback: where the state file, spool directory and log are,
// which port and addresses the application listens on, and its drivers.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "access-control.h"
#include "app-log.h"
#include "device-base.h"
#include "device-job.h"
#include "ipp-operations.h"
#include "own-directories.h"
#include "printer-app.h"
#include "shutdown-guard.h"
#include "status-monitor.h"
#include "temp-file.h"
#include "tls-directory.h"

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

pappl_loglevel_t LogLevel(const std::string& text) {
    if (text == "fatal") return PAPPL_LOGLEVEL_FATAL;
    if (text == "error") return PAPPL_LOGLEVEL_ERROR;
    if (text == "warn") return PAPPL_LOGLEVEL_WARN;
    if (text == "debug") return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_INFO;
}

}  // namespace

std::string ServerOption(const char* name, int numOptions, cups_option_t* options) {
    const char* value = cupsGetOption(name, numOptions, options);
    return value != nullptr ? value : "";
}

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
    pappl_system_t* system =
        papplSystemCreate(static_cast<pappl_soptions_t>(systemOptions), "ZX Printer Application", port, "_print,_universal", spoolDir.c_str(),
                          logFile.c_str(), LogLevel(ServerOption("log-level", numOptions, options)), nullptr, false);
    if (system == nullptr) return nullptr;
    for (const std::string& note : directoryNotes) LogSystem(system, PAPPL_LOGLEVEL_INFO, "%s", note.c_str());
    if (!ShutdownCorrectionInEffect()) {
        LogSystem(system, PAPPL_LOGLEVEL_WARN, "PAPPL's main loop was not found: a shutdown waits for held jobs");
    }
    if (std::string error = ConfigureAccess(system, numOptions, options); !error.empty()) {
        std::fprintf(stderr, "zxprinter: %s\n", error.c_str());
        papplSystemDelete(system);
        return nullptr;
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
