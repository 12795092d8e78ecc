// zxfilter-cups: the CUPS filter that turns a PDF or PostScript job into a
// printer job. It maps the queue's PPD defaults and the job's options onto a
// per-job rc file, renders the pages with Ghostscript and pipes them through
// zxfilter.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unique-handle.h"
#include "zxfiletool.h"

// One "name=value" pair of a CUPS options argument or a PPD default.
struct JobOption {
    std::string name;
    std::string value;
    bool operator==(const JobOption&) const = default;
};

// Splits a CUPS options argument into its pairs the way CUPS writes them:
// pairs separated by blanks, values optionally quoted with ' or " and with
// backslash escapes, "{...}" collections kept whole. A name without '='
// gets the value "true"; "noname" without '=' stands for name=false.
std::vector<JobOption> ParseJobOptions(std::string_view text);

// The PPD keyword that records each default as zxppdgen made it
// ("*ZXGeneratedDefault ColorModel: RGB").
inline constexpr const char* kGeneratedDefaultKeyword = "ZXGeneratedDefault";

// What the filter takes from the queue's PPD file.
struct PpdSettings {
    std::string model;                         // *ZXModel
    std::vector<JobOption> defaults;           // *Default<Option>: <choice>, in file order
    std::vector<JobOption> generatedDefaults;  // *ZXGeneratedDefault <Option>: <choice>
};

// The queue's own defaults: those changed since the PPD was made (with
// lpadmin -P, the CUPS web interface, or by hand), that is every default
// that differs from its generated record. A default without a record (a
// PPD not made by zxppdgen) counts as the queue's own. The others leave
// the setting to the printer's rc file.
std::vector<JobOption> ChangedPpdDefaults(const PpdSettings& ppd);

// The job options as CUPS passes them, with the colour choice settled.
// CUPS adds print-color-mode to every job, set to the queue's default,
// which it takes from the PPD's ColorModel default (`queueColorModel`)
// unless one was set with lpadmin: so a print-color-mode equal to that is
// no request of the job. Of what remains, ColorModel speaks before
// print-color-mode, and when the two disagree grey wins (a request for
// grey is always deliberate). The result holds at most one colour option,
// a ColorModel, at the end.
std::vector<JobOption> SettleSchedulerColor(const std::vector<JobOption>& options, std::string_view queueColorModel);

// Reads the PPD at `path`. Returns an empty string, or a message for the
// user when the file cannot be read or names no usable model.
std::string ReadPpdSettings(const std::string& path, PpdSettings& settings);

// True when `model` can name a directory under the data root.
bool IsUsableModelName(std::string_view model);

// Copies and their order as the job asks for them.
struct CopyRequest {
    int copies = 1;
    std::optional<bool> collate;  // nullopt: the model's rc file decides
};

// The paper sizes of the model: key -> numbers of its record.
using PaperTable = std::map<std::string, std::vector<long>, std::less<>>;

// Reads a paper table ("Key: n n ..." lines; lines without a key ending in
// ':' and '#' comments are skipped). Returns false when it cannot be opened.
bool ReadPaperTable(const std::string& path, PaperTable& table);

// Size in points of a PWG self-describing media name such as
// "iso_a4_210x297mm" or "na_letter_8.5x11in"; nullopt for other names.
std::optional<std::pair<double, double>> PwgMediaSize(std::string_view name);

// Applies one PPD default or job option to `info` (loaded with the model's
// function-list and rc files) and `copies`. Options that are no printer
// setting are ignored. Returns an empty string, or a warning for the user
// when the option names a setting the model does not accept with that
// value (the setting then stays as it was). `paperSizes` (PaperDimension)
// lets PWG media names find their page size.
std::string ApplyJobOption(const JobOption& option, RcInfo& info, CopyRequest& copies,
                           const PaperTable& paperSizes);

// The copies argument of the filter: a number from 1 up; nullopt otherwise.
std::optional<int> ParseCopiesArgument(std::string_view text);

// Copy settings found in the head of a PDF that CUPS's pdftopdf filter
// wrote ("%%PDFTOPDFNumCopies : n", "%%PDFTOPDFCollate : true|false").
struct PdfCopyHints {
    std::optional<int> copies;
    std::optional<bool> collate;
};
PdfCopyHints ReadPdfCopyHints(std::string_view head);

// How the job is made from the request: how often the document is rendered
// and which Copies and Collate the rc file gets. Collated copies come from
// rendering the document again; uncollated ones from zxfilter's replay.
struct CopyPlan {
    int documentPasses = 1;
    int rcCopies = 1;
    bool rcCollate = false;
};
CopyPlan PlanCopies(int copies, bool collate);

// Plans the copies of `copies` (collation from the request or else the rc
// file) and stores the rc file's Copies and Collate in `info`. Copies above
// the model's limit are cut to it, with `warning` set.
CopyPlan SetCopies(RcInfo& info, const CopyRequest& copies, std::string& warning);

// A file the filter created, removed when its owner goes away.
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();
    const std::string& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

private:
    std::string path_;
};

// The directory for the job's files: TMPDIR when set and not empty, else /tmp.
std::string TempDirectory();

// Creates a new file "<dir>/<stem>XXXXXX" exclusively with mode 0600 and
// writes `contents` to it. Returns the owner, empty (with `error` set) on
// failure.
TempFile WriteTempFile(const std::string& dir, std::string_view stem, std::string_view contents,
                       std::string& error);

// Copies everything readable from `fd` into a new exclusive 0600 file in
// `dir`. Returns the owner, empty (with `error` set) on failure or when
// `cancelled` is raised.
TempFile SpoolToTempFile(int fd, const std::string& dir, std::string& error,
                         const std::atomic<bool>& cancelled);

// Everything a job's settings are made from, in the order it is applied:
// the model's rc file (as zxprintconf_<model> writes it), the queue's
// defaults, the job's options, and what pdftopdf left for the printer.
struct JobChoices {
    std::string model;
    std::vector<JobOption> queueDefaults;
    std::vector<JobOption> jobOptions;
    int copies = 1;      // the copies the job asks for
    PdfCopyHints hints;  // from the document's head; empty when none
};

// What a job's settings come to, beside the rc rows themselves.
struct JobSetup {
    std::string model;
    CopyPlan plan;
    std::string pageKey;                // the PageSize row's value
    std::vector<std::string> warnings;  // choices the model refused, copies cut
};

// Loads the model's function-list and rc files into `info` (reset first).
// Returns an empty string, or a message for the user.
std::string LoadModelSettings(const std::string& model, RcInfo& info);

// Makes the job's settings in `info`: LoadModelSettings, then
// ApplyJobOption for each queue default and each job option, then the copy
// plan (Copies and Collate rows set to what zxfilter must do). Refusals go
// to `setup.warnings` and leave the row as it was. Returns an empty string,
// or a message for the user when the model's files cannot be used.
std::string BuildJobRc(const JobChoices& choices, RcInfo& info, JobSetup& setup);

// The Ghostscript argument vector (program name first) that renders
// `document` (PDF or PostScript) as P6 pages of exactly `width` x `height`
// pixels at `dpi` on standard output, each page scaled to fit.
std::vector<std::string> RenderCommand(const std::string& document, int dpi, long width, long height);

// The Ghostscript program: ZXCUPS_GS when set, else "gs", found in PATH.
// Empty when there is none.
std::string GhostscriptProgram();

// The number of pages of the PDF `document`, counted by Ghostscript;
// nullopt when it cannot tell.
std::optional<long> CountPdfPages(const std::string& document);

// Starts Ghostscript with RenderCommand, its pages going to `outFd` and its
// messages to standard error. Returns the process id, or -1 with `error`
// set. `slot` (may be nullptr) gets the id as StartChild stores it.
pid_t StartRenderer(const std::string& document, int dpi, long width, long height, int outFd, std::string& error,
                    std::atomic<pid_t>* slot);

// StartRenderer into a new pipe, widened to 1 MiB, whose read end goes to
// `pages`. Returns the process id, or -1 with `error` set.
pid_t StartRendererPipe(const std::string& document, int dpi, long width, long height, UniqueFd& pages,
                        std::string& error, std::atomic<pid_t>* slot);

// Waits for the renderer `pid` once the reader of its pages has closed
// them, and clears `slot` (may be nullptr). `unwanted`: its pages are no
// longer read, so it is stopped first and its end is no failure. Returns
// "Ghostscript failed to render the document (status N)" when it failed,
// else "".
std::string EndRenderer(pid_t pid, bool unwanted, std::atomic<pid_t>* slot);

// A paper info file with the one record for `pageKey` at `width` x `height`
// pixels, in the form zxfilter reads.
std::string FormatPaperInfo(std::string_view pageKey, long width, long height, int dpi);

// Pixel size of `pageKey` at `dpi`, scaled from the 600 dpi table.
std::optional<std::pair<long, long>> PagePixels(const PaperTable& paperInfo600, std::string_view pageKey,
                                                int dpi);

// A child program: argument vector (program name first), environment, and
// the descriptors that become its standard input and output (-1: inherit).
struct ChildSpec {
    std::string path;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int stdinFd = -1;
    int stdoutFd = -1;
};

// The process's environment, one "NAME=value" entry each.
std::vector<std::string> CurrentEnvironment();

// Sets `name` to `value` in `env`, replacing an entry of that name.
void SetEnvEntry(std::vector<std::string>& env, const std::string& name, const std::string& value);

// Starts `spec` with fork and execve (never through a shell). Returns its
// process id, or -1 with `error` set when it could not be started (also when
// execve fails). SIGTERM is held while the child is made, so a handler that
// reads `slot` always sees the new id.
pid_t StartChild(const ChildSpec& spec, std::string& error, std::atomic<pid_t>* slot);

// Waits for `pid`. Returns its exit status, or 128 + the signal that ended it.
int WaitChild(pid_t pid);

// Finds `name` in the directories of PATH (a name containing '/' is taken
// as it is). Returns an empty string when no executable file has the name.
std::string FindProgram(const std::string& name);

// The result of piping PPM pages from one descriptor to another.
enum class PumpResult { Done, Cancelled, BadInput, WriteFailed };

// Copies P6 pages from `in` to `out`, checking that each is `width` x
// `height` pixels with maxval 255, and calls `pageDone` after each page has
// been written. Pages are moved inside the kernel (splice) where `in` and
// `out` allow it; `out` should be a pipe. Stops early when `cancelled` is raised. `error` says what
// was wrong for BadInput and WriteFailed.
PumpResult PumpPages(int in, int out, long width, long height, const std::atomic<bool>& cancelled,
                     const std::function<void()>& pageDone, std::string& error);

// What PumpPages does around each page.
struct PumpHooks {
    // Called before the first byte of a page is written (the place to start
    // the program that reads `out`). Returning false stops the pump with
    // WriteFailed; the hook sets the message.
    std::function<bool(std::string& error)> beforePage;
    // Called after every page read: `sent` is false for a blank page that
    // was dropped. The hook may write to `out` (a white page, say).
    // Returning false stops the pump with WriteFailed.
    std::function<bool(bool sent, std::string& error)> afterPage;
    // Pages whose every byte is 0xFF (white) are read but not written.
    bool dropBlankPages = false;
};

// PumpPages with hooks around each page.
PumpResult PumpPages(int in, int out, long width, long height, const std::atomic<bool>& cancelled,
                     const PumpHooks& hooks, std::string& error);

// Asks the kernel for a 1 MiB buffer for the pipe `fd`, so that a page
// passes with fewer switches between writer and reader; keeps the size it
// has when that is refused.
void WidenPipe(int fd);

// The P6 header of a `width` x `height` page with maxval 255.
std::string PpmHeader(long width, long height);

// Writes a white P6 page to `out`. False when a write fails or `cancelled`
// interrupts it.
bool WriteWhitePage(int out, long width, long height, const std::atomic<bool>& cancelled);

// The zxfilter program to run: ZXCUPS_ZXFILTER when set, else the
// installed one, else the one found through PATH.
std::string ZxfilterProgram();

// Runs the filter on its arguments (argv without the program name). Reads
// its settings from the environment; messages go to standard error and the
// job to standard output. Returns the exit status, 0 or 1.
int RunCupsFilter(const std::vector<std::string>& args);
