// The filter from start to end, as one job object with one step per
// concern: the arguments, the document, the settings (PPD and the options
// the scheduler passes, into a per-job rc file), the sides the pages make,
// and the pages fed to zxfilter, everything cleaned up on every path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child-process.h"
#include "cups-filter.h"
#include "filter-messages.h"
#include "job-choices.h"
#include "model-files.h"
#include "page-feed.h"
#include "page-pump.h"
#include "renderer.h"
#include "renderer-pair.h"
#include "temp-file.h"
#include "unique-handle.h"
#include "zxfilter-process.h"

namespace {

// Raised by SIGTERM; the children running at that moment get it too.
std::atomic<bool> g_Cancelled{false};
std::atomic<pid_t> g_RenderPid{0};
std::atomic<pid_t> g_EvenRenderPid{0};  // the second renderer, of the even pages
std::atomic<pid_t> g_FilterPid{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

extern "C" void OnTerminate(int) {
    int saved = errno;
    g_Cancelled = true;
    if (pid_t pid = g_RenderPid.load(); pid > 0) ::kill(pid, SIGTERM);
    if (pid_t pid = g_EvenRenderPid.load(); pid > 0) ::kill(pid, SIGTERM);
    if (pid_t pid = g_FilterPid.load(); pid > 0) ::kill(pid, SIGTERM);
    errno = saved;
}

// Catches SIGTERM (so that blocking calls return with EINTR) and ignores
// SIGPIPE while it lives.
class SignalSetup {
public:
    SignalSetup() {
        struct sigaction term {};
        term.sa_handler = OnTerminate;
        sigemptyset(&term.sa_mask);
        ::sigaction(SIGTERM, &term, &oldTerm_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &oldPipe_);
    }
    ~SignalSetup() {
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    }
    SignalSetup(const SignalSetup&) = delete;
    SignalSetup& operator=(const SignalSetup&) = delete;

private:
    struct sigaction oldTerm_ {};
    struct sigaction oldPipe_ {};
};

// Ends a job that SIGTERM cancelled.
int Cancelled() {
    std::fputs("INFO: Job cancelled\n", stderr);
    return 0;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return 1;
}

void Warn(const std::string& message) { std::fprintf(stderr, "WARNING: %s\n", message.c_str()); }

std::string Env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : fallback;
}

// The resolution the pages are rendered at: 600 dpi, the printer's, unless
// ZXCUPS_DPI picks a lower one for quick test jobs.
std::optional<int> RenderResolution() {
    std::string text = Env("ZXCUPS_DPI", "600");
    for (int dpi : {150, 300, 600}) {
        if (text == std::to_string(dpi)) return dpi;
    }
    return std::nullopt;
}

// The first bytes of a file, for type detection and pdftopdf's hints.
std::string FileHead(const std::string& path, std::size_t size) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string head(size, '\0');
    std::size_t got = 0;
    while (fd && got < size) {
        ssize_t n = ::read(fd.get(), head.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return head;
}

// Waits until the renderer has written its first byte into `pages` (true)
// or has ended without writing any (false), or a cancel comes (false).
bool WaitForFirstPage(int pages) {
    for (;;) {
        if (g_Cancelled) return false;
        pollfd ready{pages, POLLIN, 0};
        int n = ::poll(&ready, 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        int waiting = 0;
        if (::ioctl(pages, FIONREAD, &waiting) == 0 && waiting > 0) return true;
        if ((ready.revents & (POLLHUP | POLLERR)) != 0) return false;
    }
}

// The pipe through which this process feeds zxfilter its pages: zxfilter
// gets its read end when it starts, at the first page.
struct [[nodiscard]] FeedPipe {
    UniqueFd filterIn;  // zxfilter's standard input, until it starts
    UniqueFd feed;      // written here
    std::string error;  // why there is none
    explicit operator bool() const { return static_cast<bool>(feed); }
};

// A new feed pipe, widened.
FeedPipe OpenFeedPipe() {
    FeedPipe pipe;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        pipe.error = std::string("Unable to make a pipe: ") + std::strerror(errno);
        return pipe;
    }
    pipe.filterIn.reset(pipeFds[0]);
    pipe.feed.reset(pipeFds[1]);
    WidenPipe(pipe.feed.get());
    return pipe;
}

// One job of the filter.
class CupsJob {
public:
    explicit CupsJob(const std::vector<std::string>& args) : args_(args) {}
    int Run();

private:
    [[nodiscard]] std::string ReadArguments();
    [[nodiscard]] std::string TakeDocument();
    [[nodiscard]] std::string MakeSettings();
    [[nodiscard]] std::string PlanSides();
    [[nodiscard]] std::string WriteFiles();
    std::string PrintDirect();
    bool UseTwoRenderers();
    std::string PrintWithTwoRenderers();
    std::string PrintThroughFeeder();
    int End(const std::string& passError);
    bool StartFilter(int stdinFd, std::string& error);
    bool StartFilterOnFeed(FeedPipe& pipe, std::string& error);

    const std::vector<std::string>& args_;
    FilterMessages messages_;  // zxfilter's standard error, on its way to the scheduler
    int argCopies_ = 1;
    std::string ppdPath_;
    std::string tmpDir_;
    int dpi_ = 600;
    TempFile spooled_;    // standard input kept in a file
    TempFile converted_;  // PostScript turned into PDF for pages in another order
    std::string document_;
    bool isPpm_ = false;
    std::optional<PdfCopyHints> hints_;
    PpdSettings ppd_;
    std::vector<JobOption> options_;  // the options argument
    JobSetup setup_;
    PageGeometry geometry_;
    PagePlan plan_;
    long documentPages_ = 0;          // known when the sides are planned
    JobFiles files_;
    pid_t filterPid_ = 0;
    bool filterStarted_ = false;
    long pagesRead_ = 0;
};

std::string CupsJob::ReadArguments() {
    std::optional<int> copies = ParseCopiesArgument(args_[3]);
    if (!copies) return "Invalid number of copies \"" + args_[3] + "\"";
    argCopies_ = *copies;
    ppdPath_ = Env("PPD");
    if (ppdPath_.empty()) return "No PPD file for this printer (PPD is not set)";
    std::optional<int> dpi = RenderResolution();
    if (!dpi) return "ZXCUPS_DPI must be 150, 300 or 600";
    dpi_ = *dpi;
    tmpDir_ = TempDirectory();
    return {};
}

// The document: the named file, or standard input kept in a file of our
// own, since PDF needs to be read in any order and copies read it again.
std::string CupsJob::TakeDocument() {
    if (args_.size() == 6) {
        document_ = args_[5];
    } else {
        std::string error;
        spooled_ = SpoolToTempFile(0, tmpDir_, error, g_Cancelled);
        if (!spooled_) return error;
        document_ = spooled_.path();
    }
    std::string head = FileHead(document_, 4096);
    isPpm_ = Env("CONTENT_TYPE") == "image/x-portable-pixmap" || head.starts_with("P6");
    if (head.starts_with("%PDF")) hints_ = ReadPdfCopyHints(head);
    return {};
}

// Reads the queue's PPD, sorts the options, and makes the job's settings in
// g_RcInfo, reporting what the model refused.
std::string CupsJob::MakeSettings() {
    if (std::string error = ReadPpdSettings(ppdPath_, ppd_); !error.empty()) return error;
    options_ = ParseJobOptions(args_[4]);
    std::vector<std::string> warnings;
    SchedulerOptions sorted = SortSchedulerOptions(options_, ppd_, QueueDefaults(), warnings);
    JobChoices choices;
    choices.model = ppd_.model;
    choices.defaults = ChangedPpdDefaults(ppd_);
    choices.defaults.insert(choices.defaults.end(), sorted.defaults.begin(), sorted.defaults.end());
    choices.jobOptions = sorted.jobOptions;
    choices.copies = argCopies_;
    if (hints_) choices.hints = *hints_;
    // Where the settings come from, for the log.
    std::string listed;
    for (const JobOption& option : choices.defaults) listed += " " + option.name + "=" + option.value;
    std::fprintf(stderr, "DEBUG: zxfilter-cups: defaults before the rc file:%s\n", listed.c_str());
    listed.clear();
    for (const JobOption& option : choices.jobOptions) listed += " " + option.name + "=" + option.value;
    std::fprintf(stderr, "DEBUG: zxfilter-cups: the job's own choices:%s\n", listed.c_str());
    std::string error = BuildJobRc(choices, g_RcInfo, setup_);
    for (const std::string& warning : warnings) Warn(warning);
    for (const std::string& warning : setup_.warnings) Warn(warning);
    if (!error.empty()) return error;
    return JobPageGeometry(setup_.model, setup_.pageKey, dpi_, geometry_);
}

// Decides how the pages become sides (see PagePlan): where each copy
// begins, which pages this filter leaves out, and the order.
std::string CupsJob::PlanSides() {
    // pdftopdf has put collated copies one after another into the document,
    // each padded to an even number of pages when it printed two-sided.
    long copyLength = 0;
    const bool concatenated = !isPpm_ && hints_ && hints_->copies == 1 && argCopies_ > 1;
    if (concatenated) {
        std::optional<long> pages = CountPdfPages(document_);
        if (pages && *pages > 0 && *pages % argCopies_ == 0) {
            documentPages_ = *pages;
            copyLength = *pages / argCopies_;
        } else {
            std::fputs("DEBUG: zxfilter-cups: the copies in the document cannot be told apart\n", stderr);
        }
    }
    std::string warning;
    plan_ = PlanPages(setup_, g_RcInfo, copyLength, copyLength > 0 ? argCopies_ : 1, warning);
    if (!warning.empty()) Warn(warning);
    // Its padding is left out where this job prints one-sided.
    plan_.dropPadding = copyLength > 0 && !plan_.duplex && PdftopdfPrintsTwoSided(options_, ppd_) &&
                        copyLength % 2 == 0;
    if (plan_.reverse && documentPages_ == 0) {
        if (isPpm_) {
            std::string error;
            std::optional<long> pages = CountPpmPages(document_, geometry_.width, geometry_.height, error);
            if (!pages) return error;
            documentPages_ = *pages;
        } else {
            // The pages are taken in reverse order from a PDF; PostScript
            // is made into one first.
            if (!FileHead(document_, 4).starts_with("%PDF")) {
                std::string error;
                converted_ = WriteTempFile(tmpDir_, "zxcups-pdf-", "", error);
                if (!converted_) return error;
                if (error = ConvertToPdf(document_, converted_.path()); !error.empty()) return error;
                document_ = converted_.path();
            }
            std::optional<long> pages = CountPdfPages(document_);
            if (!pages) return "Unable to count the pages of the document";
            documentPages_ = *pages;
        }
    }
    return {};
}

std::string CupsJob::WriteFiles() {
    std::string rcText = FormatRcFile(g_RcInfo);
    if (std::string error = WriteJobFiles(setup_.model, rcText, geometry_, tmpDir_, "zxcups-", files_);
        !error.empty()) {
        return error;
    }
    // The settings as the job gets them, for the log and for tests.
    for (std::string_view rest = rcText; !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        std::fprintf(stderr, "DEBUG: zxfilter-cups: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    if (std::optional<std::string> tray = OutputTrayFor(setup_.outputBin)) {
        std::fprintf(stderr, "DEBUG: zxfilter-cups: OUTPUTTRAY=%s\n", tray->c_str());
    }
    std::fprintf(stderr, "DEBUG: zxfilter-cups: %d pass(es), %ldx%ld pixels at %d dpi\n", plan_.passes,
                 geometry_.width, geometry_.height, dpi_);
    return {};
}

// zxfilter writes the job straight to our standard output. It is started
// when the first page is ready, so a document without pages, or a cancel
// before the first page, sends nothing to the printer. It writes the PAGE:
// lines, one for each side it prints.
bool CupsJob::StartFilter(int stdinFd, std::string& error) {
    if (filterStarted_) return true;
    if (g_Cancelled) return false;
    ZxfilterStart start;
    start.files = &files_;
    start.owner = args_[1];
    start.title = args_[2];
    start.tmpDir = tmpDir_;
    start.outputTray = OutputTrayFor(setup_.outputBin);
    start.pageLines = setup_.plan.rcCopies;
    start.stdinFd = stdinFd;
    start.stderrFd = messages_.Start(error);
    if (start.stderrFd < 0) return false;
    pid_t pid = StartZxfilter(start, error, &g_FilterPid);
    messages_.WriterHandedOn();
    if (pid < 0) {
        messages_.Finish();
        return false;
    }
    filterPid_ = pid;
    filterStarted_ = true;
    std::fprintf(stderr, "DEBUG: zxfilter-cups: zxfilter runs as process %ld\n", static_cast<long>(pid));
    return true;
}

// zxfilter started on the read end of `pipe` (once: a hook before each
// page may ask again), which this process then closes.
bool CupsJob::StartFilterOnFeed(FeedPipe& pipe, std::string& error) {
    if (filterStarted_) return true;
    bool started = StartFilter(pipe.filterIn.get(), error);
    pipe.filterIn.reset();
    return started;
}

// A rendered document printed in one pass as it comes goes from Ghostscript
// straight into zxfilter, with no copy through this process. Returns an
// error message, or "" when the document went through, had no pages or was
// cancelled.
std::string CupsJob::PrintDirect() {
    if (UseTwoRenderers()) return PrintWithTwoRenderers();
    UniqueFd pages;
    std::string error;
    RenderRequest request{document_, dpi_, geometry_.width, geometry_.height, {}};
    RendererStart renderer = StartRendererPipe(request, pages, &g_RenderPid);
    if (!renderer) return renderer.error;
    bool started = WaitForFirstPage(pages.get()) && StartFilter(pages.get(), error);
    if (started) pagesRead_ = 1;
    // Without a reader Ghostscript would end at its next write; a cancel or
    // a zxfilter that cannot start stops it at once.
    bool unwanted = !started && (g_Cancelled || !error.empty());
    pages.reset();
    std::string renderError = EndRenderer(renderer.pid, unwanted, &g_RenderPid).error;
    if (!error.empty()) return error;
    return g_Cancelled ? "" : renderError;
}

// A PDF is rendered by a renderer of its odd pages and one of its even
// pages where ChooseRendererCount allows it.
bool CupsJob::UseTwoRenderers() { return ChooseRendererCount().two && BeginsAsPdf(document_); }

// A PDF printed in one pass by two renderers at once, one of its odd pages
// and one of its even pages (RenderWithTwoRenderers); this process passes
// their pages on to zxfilter in order, by splice. The renderer of the odd
// pages starts at once (the first page comes as soon as with one renderer,
// with no count of the pages before it); the other then for every document
// of two pages or more, since the first renders no even page
// (ZXCUPS_RENDERERS=2: always). Where the pages are counted first (the
// page feeder), two or three pages get one renderer. Returns as
// PrintDirect.
std::string CupsJob::PrintWithTwoRenderers() {
    FeedPipe pipe = OpenFeedPipe();
    if (!pipe) return pipe.error;
    PumpHooks hooks;
    hooks.beforePage = [&](std::string& message) { return StartFilterOnFeed(pipe, message); };
    const bool forced = ChooseRendererCount().forced;
    auto wantEven = [&] {
        std::optional<long> count = forced ? std::nullopt : CountPdfPages(document_);
        const bool wanted = !count || *count >= 2;
        if (wanted) std::fputs("DEBUG: zxfilter-cups: two renderers, of the odd and the even pages\n", stderr);
        return wanted;
    };
    RenderRequest request{document_, dpi_, geometry_.width, geometry_.height, {}};
    RendererPairResult result =
        RenderWithTwoRenderers(request, pipe.feed.get(), g_Cancelled, hooks, {&g_RenderPid, &g_EvenRenderPid}, wantEven);
    pagesRead_ = result.pages;
    return result.error;
}

// Everything else (PPM files, whose page headers are checked here, passes
// for collated copies, sides added, pages left out or reordered) goes
// through the page feeder.
std::string CupsJob::PrintThroughFeeder() {
    FeedPipe pipe = OpenFeedPipe();
    if (!pipe) return pipe.error;
    PageFeeder feeder(plan_, pipe.feed.get(), g_Cancelled, &g_RenderPid);
    feeder.evenRendererSlot = &g_EvenRenderPid;
    feeder.beforeFirstSide = [&](std::string& error) { return StartFilterOnFeed(pipe, error); };
    PageSource source{{document_, dpi_, geometry_.width, geometry_.height, {}}, isPpm_};
    // A PDF of known length is rendered by two renderers at once.
    if (!isPpm_ && documentPages_ == 0 && UseTwoRenderers()) documentPages_ = CountPdfPages(document_).value_or(0);
    if (!isPpm_ && documentPages_ > 0) {
        source.render.firstPage = 1;
        source.render.lastPage = documentPages_;
    }
    std::vector<long> order = plan_.reverse ? ReversedPassOrder(plan_, documentPages_) : std::vector<long>{};
    std::string error;
    for (int pass = 0; pass < plan_.passes && error.empty() && !g_Cancelled; ++pass) {
        error = feeder.FeedPass(source, pass, order);
    }
    pagesRead_ = feeder.pagesRead();
    return error;
}

int CupsJob::End(const std::string& passError) {
    int filterStatus = filterStarted_ ? WaitChild(filterPid_) : 0;
    g_FilterPid = 0;
    messages_.Finish();
    // Ghostscript fails too when zxfilter stops reading: zxfilter's failure
    // is the one to report.
    if (filterStatus != 0 && !g_Cancelled && filterStarted_) {
        return Fail("zxfilter failed (status " + std::to_string(filterStatus) + ")");
    }
    if (!passError.empty()) return Fail(passError);
    if (g_Cancelled) {
        // zxfilter ends a cancelled job itself; one cancelled before it
        // took its first page ends by the signal, having written nothing.
        if (filterStatus != 0 && filterStatus != 128 + SIGTERM) {
            return Fail("zxfilter failed (status " + std::to_string(filterStatus) + ")");
        }
        return Cancelled();
    }
    if (!filterStarted_) {
        // An earlier filter that failed has said so itself; its message
        // stays the job's, since this is only a warning.
        if (pagesRead_ > 0) {
            Warn("Every page of the document is blank and skipped; nothing was printed");
        } else if (FileHead(document_, 1).empty()) {
            Warn("No print data came from the previous filter (an empty document, or that filter failed); nothing "
                 "was printed");
        } else {
            Warn("The document has no pages; nothing was printed");
        }
    }
    return 0;
}

int CupsJob::Run() {
    if (std::string error = ReadArguments(); !error.empty()) return Fail(error);
    if (std::string error = TakeDocument(); !error.empty()) return g_Cancelled ? Cancelled() : Fail(error);
    if (std::string error = MakeSettings(); !error.empty()) return Fail(error);
    if (std::string error = PlanSides(); !error.empty()) return Fail(error);
    if (std::string error = WriteFiles(); !error.empty()) return Fail(error);
    if (g_Cancelled) return Cancelled();
    const bool direct = !isPpm_ && plan_.passes == 1 && !plan_.reverse && !plan_.dropBlank && !plan_.dropPadding &&
                        !(plan_.duplex && plan_.copyLength % 2 != 0);
    std::string passError = direct ? PrintDirect() : PrintThroughFeeder();
    return End(passError);
}

}  // namespace

int RunCupsFilter(const std::vector<std::string>& args) {
    if (args.size() < 5 || args.size() > 6) {
        std::fputs("Usage: zxfilter-cups job-id user title copies options [file]\n", stderr);
        return 1;
    }
    SignalSetup signals;
    CupsJob job(args);
    return job.Run();
}
