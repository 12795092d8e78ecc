// zxprinter: an IPP Everywhere printer application for the ZX models. Each
// model found under the data root is a driver; every job runs zxfilter once
// with a per-job rc file, and zxfilter's output goes to the printer's device.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "job-choices.h"
#include "page-feed.h"
#include "paper-table.h"
#include "settings-map.h"
#include "zxfilter-process.h"
#include "zxfiletool.h"

// One page size a model offers: its rc value, its PWG media name and its
// size in hundredths of millimetres.
struct MediaEntry {
    std::string key;
    std::string pwgName;
    int width = 0;
    int length = 0;
};

// One of the model's own settings offered as a vendor attribute.
enum class VendorKind { Boolean, Keyword, Range };
struct VendorSetting {
    const SettingEntry* entry = nullptr;  // its row of the settings map
    std::string attribute;                // IPP name, e.g. "toner-save-mode"
    VendorKind kind = VendorKind::Keyword;
    std::vector<std::string> keywords;    // allowed items as IPP keywords (Keyword)
    std::vector<std::string> values;      // the rc value text of each keyword
};

// What the application knows about one model: read once from its files and
// kept for the life of the process, so that the strings PAPPL points to stay.
struct ModelInfo {
    std::string name;                     // directory name under the data root, e.g. "xy100"
    std::string driverName;               // PAPPL driver name, e.g. "zelnor_xy100"
    std::string description;              // "Zelnor XY100"
    std::string deviceId;                 // IEEE 1284 device ID
    std::vector<MediaEntry> media;        // allowed page sizes with a paper dimension
    std::vector<std::string> sources, sourceValues;  // media-source keywords and InputSlot values
    std::vector<std::string> types, typeValues;      // media-type keywords and MediaType values
    std::vector<VendorSetting> vendor;
    int marginX = 0, marginY = 0;         // hundredths of millimetres
};

// An IPP message owned.
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The value of the printer attribute `name` in `attrs` as a job option
// carries it ("true", "5", "vivid"); "" when there is none.
std::string AttributeText(ipp_t* attrs, const std::string& name);

// The models under the data root that have a function-list, rc, paper
// info and paper dimension file, sorted by name.
std::vector<std::string> FindModels();

// Loads (once) and returns the model's description, or nullptr with
// `error` set when its files cannot be read.
const ModelInfo* GetModelInfo(const std::string& model, std::string& error);

// The model a driver name stands for, or nullptr.
const ModelInfo* ModelForDriver(std::string_view driverName);

// IPP keyword for an rc name or value: "TonerSaveMode" -> "toner-save-mode",
// "ZXLessPaperCurl" -> "zx-less-paper-curl".
std::string IppKeyword(std::string_view text);

// The driver callback: fills PAPPL's driver data and attributes from the
// model's files.
bool SetupDriver(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                 pappl_pr_driver_data_t* data, ipp_t** attrs, void* context);

// Identify-Printer: logged, the printers have no panel to reach.
void IdentifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);

// The printer creation callback: the toner supplies and the model settings
// page.
void SetPrinterSupplies(pappl_printer_t* printer, void* context);

// The labels of the models' own settings on PAPPL's web pages
// (web-labels.cpp).
void AddVendorLabels(pappl_system_t* system);

// Adds the printer's "Model Settings" page (settings-page.cpp).
void AddSettingsPage(pappl_printer_t* printer);

// Adds the printer's "Supplies" page (supplies-page.cpp), which takes the
// place of PAPPL's.
void AddSuppliesPage(pappl_printer_t* printer);

// Serves the application's page `name` of the printer ("/<printer>/<name>")
// with `serve`, whose data PagePrinter turns back into the printer (nullptr
// once it was deleted).
void AddPrinterPage(pappl_printer_t* printer, const char* name, pappl_resource_cb_t serve);
pappl_printer_t* PagePrinter(pappl_client_t* client, void* data);

// The resolution the pages are made at: 600 dpi unless ZXPRINTER_DPI picks
// 150 or 300 for quick test jobs; 0 for any other value.
int RenderDpi();

// The per-job settings: the model's rc file, then the job's options (which
// PAPPL has already merged with the printer's defaults).
struct PrinterJobSetup {
    JobSetup job;                         // model, page size, copy plan, output bin, order
    PageGeometry geometry;                // pixels of a page at RenderDpi(), paper info
    PagePlan plan;                        // passes, two-sided copies, reverse order
    std::string rcText;                   // the per-job rc file
};

// Builds the job's settings from `options`. Returns an empty string, or a
// message for the job log.
std::string BuildJobSetup(pappl_job_t* job, const pappl_pr_options_t& options, const ModelInfo& model,
                          PrinterJobSetup& setup);

// PDF documents, the printer's own format (print file callback).
bool PrintPdf(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// The raster callbacks for the documents PAPPL decodes itself.
bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line);
bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// The bounds of the work one PDF job may take (the server's -o options
// max-pdf-pages and max-render-seconds; 0 seconds: no time limit), of the
// document a client may send (-o max-document-mib, in bytes here) and of
// held jobs.
struct JobLimits {
    long maxPdfPages = 1000;
    int maxRenderSeconds = 600;
    long long maxDocumentBytes = 256LL << 20;
    // The held jobs a user may have, and all users together
    // (-o max-held-jobs-per-user, -o max-held-jobs).
    long maxHeldJobsPerUser = 10;
    long maxHeldJobs = 50;
};
JobLimits& Limits();

// Checks a PDF: it must begin like one and end with its end-of-file mark.
// Returns "" or a message.
std::string CheckPdf(const std::string& path);

// The filters for PNG and JPEG images (in place of PAPPL's decoders).
bool PrintPng(pappl_job_t* job, pappl_device_t* device, void* context);
bool PrintJpeg(pappl_job_t* job, pappl_device_t* device, void* context);

// The filter for documents whose format PAPPL could not tell, or typed as
// PostScript: the job ends with document-format-error.
bool RefuseUnknownFormat(pappl_job_t* job, pappl_device_t* device, void* context);

// The job's document file and format; "" when PAPPL has none.
std::string JobFile(pappl_job_t* job);
std::string JobFormat(pappl_job_t* job);

// The state file: saved through a new file that is synced and renamed over
// it, the state before kept as "<path>.bak" (state-file.cpp); the save
// callback's data is the path (a std::string).
bool SaveStateAtomically(pappl_system_t* system, void* data);
std::string BackupStatePath(const std::string& path);

// Loads the state file, or its backup when the state file is missing, empty
// or unreadable (logged). `path` is the process's state file from now on: it
// must live as long as the process.
void LoadStateOrBackup(pappl_system_t* system, const std::string& path);

// Saves the state to the process's state file now (state-file.cpp).
bool SaveStateNow(pappl_system_t* system);

// A copy of an arriving document, during which no save is made (PAPPL's
// save and copy take their locks in opposite orders); held while the
// returned object lives. A save that found one running is made by
// SaveIfPending, which the main loop calls every second.
class DocumentCopyHold {
public:
    DocumentCopyHold();
    ~DocumentCopyHold();
    DocumentCopyHold(const DocumentCopyHold&) = delete;
    DocumentCopyHold& operator=(const DocumentCopyHold&) = delete;
};
DocumentCopyHold HoldDocumentCopy();

// While it lives, the copy this thread holds (if any) lets saves be made:
// for where the copy waits for the client's next bytes, holding none of
// PAPPL's locks (recv in client-limits-guard.cpp).
class DocumentCopyPause {
public:
    DocumentCopyPause();
    ~DocumentCopyPause();
    DocumentCopyPause(const DocumentCopyPause&) = delete;
    DocumentCopyPause& operator=(const DocumentCopyPause&) = delete;

private:
    bool paused_ = false;
};
// Whether this thread holds a document copy (cheap: a thread-local flag).
bool HoldsDocumentCopy();
void SaveIfPending(pappl_system_t* system);

// Loads the state file `path` as papplSystemLoadState does, after ending
// the jobs the run that wrote it left unfinished: a job that was printing,
// or whose document is gone, is loaded as aborted by the system, with a
// message saying why (job-recovery.cpp).
bool LoadStateRecovering(pappl_system_t* system, const std::string& path);

// Once the state is loaded: removes the files a stopped run left (documents
// no active job owns in `spoolDir`, job files of this program's dead
// processes in the temporary directory), starts the queued jobs as soon as
// the server runs, saves every change of the state within a second, and
// counts each new job's sheets (job-recovery.cpp).
void PrepareJobs(pappl_system_t* system, const std::string& spoolDir);

// The beginning of the names of a job's temporary files, which tells the
// process that made them: "zxprinter-<pid>-".
std::string JobFileStem();

// The value of the server option `name` ("" when it is not given).
std::string ServerOption(const char* name, int numOptions, cups_option_t* options);

// The system callback of the main loop.
pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* context);

// True when the command line asks for the drivers sub-command, which
// ListDrivers answers (driver-list.cpp): one line a driver, as PAPPL's
// "name "description" "device id"", and nothing started or opened.
bool IsDriversCommand(int argc, char* argv[]);
int ListDrivers(const std::vector<pappl_pr_driver_t>& drivers, int argc, char* argv[]);
