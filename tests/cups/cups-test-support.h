// Helpers of the CUPS filter's tests: documents made with Ghostscript, a
// model data tree, and what a job's pages show.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "filter-fixture.h"

// A system program found through PATH or in the usual sbin, bin and CUPS
// daemon directories; "" when there is none.
std::string FindTool(const std::string& name);

// cupsd running on a private tree: "<root>/etc/cupsd.conf" and
// "<root>/etc/cups-files.conf", written by the caller, its error log in
// "<root>/log/error_log". The process is stopped by Stop, by the owner's
// end, or by the kernel should the test die.
class CupsdProcess {
public:
    CupsdProcess() = default;
    CupsdProcess(const CupsdProcess&) = delete;
    CupsdProcess& operator=(const CupsdProcess&) = delete;
    ~CupsdProcess() { Stop(); }

    // Starts cupsd and waits until it answers on `socket`. Returns "" or
    // what went wrong, with its log.
    std::string Start(const std::string& root, const std::string& socket);

    // Stops cupsd: SIGTERM, then SIGKILL if it has not ended in 10 s.
    void Stop();

    // The scheduler's error log so far.
    std::string Log() const;

private:
    std::string root_;
    pid_t pid_ = -1;
};

// The Ghostscript program, or "" when it is not installed.
std::string GhostscriptPath();

// Writes a PDF made by Ghostscript from the PostScript program `ps` to
// `path`; fails the test when it cannot.
void MakePdf(const std::string& ps, const std::string& path);

// Writes a PNG picture, made by Ghostscript from the PostScript program
// `ps` at 10 dpi on an A4 page, to `path`; fails the test when it cannot.
void MakePng(const std::string& ps, const std::string& path);

// A two-page document: page 1 A4 with a black square in its top-left
// corner, page 2 Letter with one in its bottom-left corner. Each square is
// 200 points wide, so its middle stays dark whatever scaling fits the page.
extern const char* const kTwoPageDocument;

// A document of `pages` A4 pages with a little drawing on each.
std::string ManyPageDocument(int pages);

// Copies the sample model's data files to "<root>/xy100/bin/inf/".
void CopyModelData(const std::string& root);

// Which corners of `page` are dark: a string of "TL", "TR", "BL", "BR"
// joined by '+', or "none". Looks 100 points in from each corner.
std::string DarkCorners(const DecodedPage& page, int dpi);

// The PJL trailer zxfilter writes for `title`.
std::string TrailerFor(const std::string& title);

// Waits until `done` holds, polling; false after a minute (a generous bound
// for a loaded machine, never a timing assumption of the test).
bool WaitUntil(const std::function<bool()>& done);
// The same with a bound of the test's own: false once `bound` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration bound);

// Waits until the file `path` exists.
bool WaitForFile(const std::string& path);

// What `program` has written to standard error so far.
std::string ReadStderr(const RunningProgram& program);

// Waits until `program`'s standard error contains `text`.
bool WaitForStderr(const RunningProgram& program, const std::string& text);
