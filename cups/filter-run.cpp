// The filter from start to end: settings from the PPD and the job's options
// into a per-job rc file, the document rendered by Ghostscript, the pages
// piped through zxfilter, and everything cleaned up on every path.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config-tool.h"
#include "cups-filter.h"
#include "unique-handle.h"

namespace {

// Raised by SIGTERM; the children running at that moment get it too.
std::atomic<bool> g_Cancelled{false};
std::atomic<pid_t> g_RenderPid{0};
std::atomic<pid_t> g_FilterPid{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

extern "C" void OnTerminate(int) {
    int saved = errno;
    g_Cancelled = true;
    if (pid_t pid = g_RenderPid.load(); pid > 0) ::kill(pid, SIGTERM);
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

// Reads the queue's PPD, then makes the job's settings in g_RcInfo and
// reports what the model refused. Returns an error message or "".
std::string BuildSettings(const std::string& ppdPath, const std::string& optionText, int argCopies,
                          const std::optional<PdfCopyHints>& hints, JobSetup& setup) {
    PpdSettings ppd;
    if (std::string error = ReadPpdSettings(ppdPath, ppd); !error.empty()) return error;
    JobChoices choices;
    choices.model = ppd.model;
    choices.queueDefaults = ChangedPpdDefaults(ppd);
    std::string queueColorModel;
    for (const JobOption& option : ppd.defaults) {
        if (option.name == "ColorModel") queueColorModel = option.value;
    }
    choices.jobOptions = SettleSchedulerColor(ParseJobOptions(optionText), queueColorModel);
    // Where the settings come from, for the log.
    std::string changed;
    for (const JobOption& option : choices.queueDefaults) changed += " " + option.name + " " + option.value + ";";
    std::fprintf(stderr, "DEBUG: zxfilter-cups: queue defaults before the rc file:%s\n", changed.c_str());
    choices.copies = argCopies;
    if (hints) choices.hints = *hints;
    std::string error = BuildJobRc(choices, g_RcInfo, setup);
    for (const std::string& warning : setup.warnings) std::fprintf(stderr, "WARNING: %s\n", warning.c_str());
    return error;
}

// The running job: the zxfilter process and the pipe into it.
class FilterProcess {
public:
    ~FilterProcess() {
        input.reset();
        if (pid > 0) (void)Wait();
    }
    int Wait() {
        input.reset();
        int status = WaitChild(pid);
        pid = 0;
        g_FilterPid = 0;
        return status;
    }
    pid_t pid = 0;
    UniqueFd input;
};

// Renders or reads the document once and pipes its pages into zxfilter.
// Returns an error message, or "" when the pass went through or was cancelled.
std::string RunPass(const std::string& document, bool isPpm, int dpi, long width, long height, int filterIn,
                    const PumpHooks& hooks) {
    UniqueFd pages;
    pid_t renderPid = 0;
    if (isPpm) {
        pages.reset(::open(document.c_str(), O_RDONLY | O_CLOEXEC));
        if (!pages) return "Unable to open \"" + document + "\": " + std::strerror(errno);
    } else {
        std::string error;
        renderPid = StartRendererPipe(document, dpi, width, height, pages, error, &g_RenderPid);
        if (renderPid < 0) return error;
    }

    std::string error;
    PumpResult result = PumpPages(pages.get(), filterIn, width, height, g_Cancelled, hooks, error);
    pages.reset();
    // Ghostscript is stopped when its pages are no longer wanted.
    std::string renderError = renderPid > 0 ? EndRenderer(renderPid, result != PumpResult::Done, &g_RenderPid) : "";
    if (result == PumpResult::BadInput || result == PumpResult::WriteFailed) return error;
    return g_Cancelled ? "" : renderError;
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

// Renders the document into the pipe whose read end is `pages` and starts
// zxfilter on that read end once the first page has begun. Returns an error
// message, or "" when the document went through, had no pages or was
// cancelled.
std::string RenderStraightIntoFilter(const std::string& document, int dpi, long width, long height, UniqueFd& pages,
                                     const std::function<bool(std::string&)>& startFilter) {
    std::string error;
    pid_t renderPid = StartRendererPipe(document, dpi, width, height, pages, error, &g_RenderPid);
    if (renderPid < 0) return error;
    bool started = WaitForFirstPage(pages.get()) && startFilter(error);
    // Without a reader Ghostscript would end at its next write; a cancel or
    // a zxfilter that cannot start stops it at once.
    bool unwanted = !started && (g_Cancelled || !error.empty());
    pages.reset();
    std::string renderError = EndRenderer(renderPid, unwanted, &g_RenderPid);
    if (!error.empty()) return error;
    return g_Cancelled ? "" : renderError;
}

// Where the copies of a two-sided job with blank-page skipping begin.
struct CopySides {
    long copyLength = 0;  // pages of each copy in one pass; -1: one copy per pass; 0: zxfilter skips blanks
    long copies = 1;
};

// Decides whether this filter leaves out the blank pages itself (see
// RunCupsFilter) and where each copy begins: at each pass when the copies
// are rendered one by one, or every n-th page when pdftopdf has put the
// copies one after another into the document (each padded to an even
// number of pages).
CopySides PlanCopySides(const JobSetup& setup, bool isPpm, int argCopies, const std::optional<PdfCopyHints>& hints,
                        const std::string& document) {
    CopySides sides;
    const char* skip = FindCurrentValueText("ZXSkipBlank", &g_RcInfo);
    const char* duplex = FindCurrentValueText("ZXDuplex", &g_RcInfo);
    if (skip == nullptr || std::strcmp(skip, "ON") != 0 || duplex == nullptr || std::strcmp(duplex, "None") == 0) {
        return sides;
    }
    if (setup.plan.documentPasses > 1) {
        sides.copyLength = -1;
        sides.copies = setup.plan.documentPasses;
        return sides;
    }
    if (isPpm || !hints || hints->copies != 1 || argCopies < 2) return sides;
    std::optional<long> pages = CountPdfPages(document);
    if (!pages || *pages == 0 || *pages % argCopies != 0) {
        std::fputs("DEBUG: zxfilter-cups: the copies in the document cannot be told apart; zxfilter skips blank pages\n",
                   stderr);
        return sides;
    }
    sides.copyLength = *pages / argCopies;
    sides.copies = argCopies;
    return sides;
}

}  // namespace

int RunCupsFilter(const std::vector<std::string>& args) {
    if (args.size() < 5 || args.size() > 6) {
        std::fputs("Usage: zxfilter-cups job-id user title copies options [file]\n", stderr);
        return 1;
    }
    SignalSetup signals;
    const std::string& user = args[1];
    const std::string& title = args[2];
    std::optional<int> argCopies = ParseCopiesArgument(args[3]);
    if (!argCopies) return Fail("Invalid number of copies \"" + args[3] + "\"");
    std::string ppdPath = Env("PPD");
    if (ppdPath.empty()) return Fail("No PPD file for this printer (PPD is not set)");
    std::optional<int> dpi = RenderResolution();
    if (!dpi) return Fail("ZXCUPS_DPI must be 150, 300 or 600");
    std::string tmpDir = TempDirectory();

    // The document: the named file, or standard input kept in a file of our
    // own, since PDF needs to be read in any order and copies read it again.
    TempFile spooled;
    std::string document;
    if (args.size() == 6) {
        document = args[5];
    } else {
        std::string error;
        spooled = SpoolToTempFile(0, tmpDir, error, g_Cancelled);
        if (!spooled) return g_Cancelled ? Cancelled() : Fail(error);
        document = spooled.path();
    }
    std::string head = FileHead(document, 4096);
    std::string contentType = Env("CONTENT_TYPE");
    bool isPpm = contentType == "image/x-portable-pixmap" || head.starts_with("P6");
    std::optional<PdfCopyHints> hints;
    if (head.starts_with("%PDF")) hints = ReadPdfCopyHints(head);

    JobSetup setup;
    if (std::string error = BuildSettings(ppdPath, args[4], *argCopies, hints, setup); !error.empty()) {
        return Fail(error);
    }
    PaperTable paperInfo;
    std::string paperInfoPath = ModelDataPath(setup.model, "paperinfo600");
    if (!ReadPaperTable(paperInfoPath, paperInfo)) return Fail("Unable to read \"" + paperInfoPath + "\"");
    auto pixels = PagePixels(paperInfo, setup.pageKey, *dpi);
    if (!pixels) return Fail("No pixel size for page size " + setup.pageKey + " in \"" + paperInfoPath + "\"");

    // Two-sided collated copies with blank pages skipped: every copy must
    // start on a front side, so the blank pages are left out here, where
    // the copies' bounds are known, and each copy that comes to an odd
    // number of sides gets a white back side that zxfilter must keep.
    CopySides sides = PlanCopySides(setup, isPpm, *argCopies, hints, document);
    if (sides.copyLength != 0) (void)SetSelectParam(PARAM_SKIP_BLANK, "OFF", &g_RcInfo, 0);
    std::string rcText = FormatRcFile(g_RcInfo);
    std::string error;
    TempFile jobRc = WriteTempFile(tmpDir, "zxcups-rc-", rcText, error);
    if (!jobRc) return Fail(error);
    TempFile jobPaperInfo;
    if (*dpi != 600) {
        jobPaperInfo = WriteTempFile(tmpDir, "zxcups-pi-",
                                     FormatPaperInfo(setup.pageKey, pixels->first, pixels->second, *dpi), error);
        if (!jobPaperInfo) return Fail(error);
        paperInfoPath = jobPaperInfo.path();
    }
    // The settings as the job gets them, for the log and for tests.
    for (std::string_view rest = rcText; !rest.empty();) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        std::fprintf(stderr, "DEBUG: zxfilter-cups: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    std::fprintf(stderr, "DEBUG: zxfilter-cups: %d pass(es), %ldx%ld pixels at %d dpi\n", setup.plan.documentPasses,
                 pixels->first, pixels->second, *dpi);

    if (g_Cancelled) return Cancelled();

    // zxfilter writes the job straight to our standard output. It is started
    // when the first page is ready, so a document without pages, or a cancel
    // before the first page, sends nothing to the printer.
    //
    // A rendered document printed in one pass with no pages to leave out
    // goes from Ghostscript straight into zxfilter, with no copy through
    // this process: Ghostscript's page size is fixed by its command line,
    // and zxfilter counts the pages in PAGE: lines itself. Everything else
    // (PPM files, whose page headers are checked here, passes for collated
    // copies, pages left out here) is piped through PumpPages.
    const bool direct = !isPpm && setup.plan.documentPasses == 1 && sides.copyLength == 0;
    FilterProcess filter;
    UniqueFd filterIn;  // zxfilter's standard input; made by RenderStraightIntoFilter when direct
    if (!direct) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Fail(std::string("Unable to make a pipe: ") + std::strerror(errno));
        filterIn.reset(pipeFds[0]);
        filter.input.reset(pipeFds[1]);
        WidenPipe(filter.input.get());
    }
    bool filterStarted = false;
    auto startFilter = [&](std::string& startError) {
        if (filterStarted) return true;
        if (g_Cancelled) return false;
        std::vector<std::string> env = CurrentEnvironment();
        SetEnvEntry(env, "OWNER", user);
        SetEnvEntry(env, "TITLE", title);
        SetEnvEntry(env, "TMPDIR", tmpDir);
        if (direct) SetEnvEntry(env, "ZXFILTER_PAGE_LINES", std::to_string(setup.plan.rcCopies));
        ChildSpec spec{ZxfilterProgram(),
                       {"zxfilter", "-rc", jobRc.path(), "-pi", paperInfoPath},
                       std::move(env), filterIn.get(), -1};
        pid_t pid = StartChild(spec, startError, &g_FilterPid);
        filterIn.reset();
        if (pid < 0) return false;
        filter.pid = pid;
        filterStarted = true;
        std::fprintf(stderr, "DEBUG: zxfilter-cups: zxfilter runs as process %ld\n", static_cast<long>(pid));
        return true;
    };

    long pageNumber = 0;
    auto pageSent = [&] {
        ++pageNumber;
        std::fprintf(stderr, "PAGE: %ld %d\n", pageNumber, setup.plan.rcCopies);
    };
    // Sides sent of the copy in progress, and pages read of it.
    long copySides = 0, copyPages = 0, copiesDone = 0, pagesRead = 0;
    auto endCopy = [&](std::string& hookError) {
        bool last = ++copiesDone >= sides.copies;
        bool odd = copySides % 2 != 0;
        copySides = copyPages = 0;
        if (last || !odd) return true;
        if (!WriteWhitePage(filter.input.get(), pixels->first, pixels->second, g_Cancelled)) {
            if (!g_Cancelled) hookError = std::string("Unable to pass the pages to zxfilter: ") + std::strerror(errno);
            return false;
        }
        pageSent();
        return true;
    };
    PumpHooks hooks;
    hooks.beforePage = startFilter;
    hooks.dropBlankPages = sides.copyLength != 0;
    hooks.afterPage = [&](bool sent, std::string& hookError) {
        if (sent) {
            pageSent();
            ++copySides;
        }
        ++copyPages;
        ++pagesRead;
        if (sides.copyLength > 0 && copyPages == sides.copyLength) return endCopy(hookError);
        return true;
    };
    std::string passError;
    if (direct) {
        passError = RenderStraightIntoFilter(document, *dpi, pixels->first, pixels->second, filterIn, startFilter);
    }
    for (int pass = 0; !direct && pass < setup.plan.documentPasses && passError.empty() && !g_Cancelled; ++pass) {
        passError = RunPass(document, isPpm, *dpi, pixels->first, pixels->second, filter.input.get(), hooks);
        // Each pass is a copy of its own.
        if (passError.empty() && !g_Cancelled && sides.copyLength < 0 && !endCopy(passError) && passError.empty()) {
            break;
        }
    }
    int filterStatus = filterStarted ? filter.Wait() : 0;
    // Ghostscript fails too when zxfilter stops reading: zxfilter's failure
    // is the one to report.
    if (direct && filterStatus != 0 && !g_Cancelled) {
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
    if (!filterStarted) {
        // An earlier filter that failed has said so itself; its message
        // stays the job's, since this is only a warning.
        if (pagesRead > 0) {
            std::fputs("WARNING: Every page of the document is blank and skipped; nothing was printed\n", stderr);
        } else if (FileHead(document, 1).empty()) {
            std::fputs("WARNING: No print data came from the previous filter (an empty document, or that "
                       "filter failed); nothing was printed\n",
                       stderr);
        } else {
            std::fputs("WARNING: The document has no pages; nothing was printed\n", stderr);
        }
        return 0;
    }
    if (filterStatus != 0) return Fail("zxfilter failed (status " + std::to_string(filterStatus) + ")");
    return 0;
}
