// Starting zxfilter for one job, the same way from every front end: its
// per-job rc and paper info files, its page size, its environment.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "temp-file.h"

// The zxfilter program to run: ZXCUPS_ZXFILTER when set, else the
// installed one, else the one found through PATH.
std::string ZxfilterProgram();

// The pixel size of the job's pages and the paper info file zxfilter reads.
struct PageGeometry {
    long width = 0;             // pixels of a page at `dpi`
    long height = 0;
    int dpi = 600;
    std::string paperInfoText;  // a per-job paper info file; empty: the model's own (600 dpi)
};

// The geometry of page size `pageKey` of `model` at `dpi` (150, 300 or 600).
// Returns "" or a message for the user.
[[nodiscard]] std::string JobPageGeometry(const std::string& model, const std::string& pageKey, int dpi,
                                          PageGeometry& geometry);

// The job's files for zxfilter, removed with their owner.
struct JobFiles {
    TempFile rc;
    TempFile paperInfo;         // only for a per-job paper info file
    std::string paperInfoPath;  // the file zxfilter reads
};

// Writes the job's rc file (and its paper info file, when `geometry` has
// one) exclusively into `tmpDir`, with names beginning with `stem`.
// Returns "" or a message.
[[nodiscard]] std::string WriteJobFiles(const std::string& model, const std::string& rcText,
                                        const PageGeometry& geometry, const std::string& tmpDir,
                                        const std::string& stem, JobFiles& files);

// The longest user or job name a job carries, in bytes: IPP's limit for
// names. Longer ones are cut (never inside a UTF-8 character).
inline constexpr std::size_t kMaxNameBytes = 255;
std::string CapName(std::string_view name);

// How zxfilter is started for a job.
struct ZxfilterStart {
    const JobFiles* files = nullptr;
    std::string owner;                      // OWNER
    std::string title;                      // TITLE
    std::string tmpDir;                     // TMPDIR
    std::optional<std::string> outputTray;  // OUTPUTTRAY; nullopt: unset
    int pageLines = 0;                      // ZXFILTER_PAGE_LINES (copies); 0: no PAGE: lines
    int stdinFd = -1;
    int stdoutFd = -1;                      // -1: this process's standard output
    int stderrFd = -1;                      // -1: this process's standard error
};

// Starts zxfilter. Returns its process id, or -1 with `error` set. `slot`
// (may be nullptr) gets the id as StartChild stores it.
[[nodiscard]] pid_t StartZxfilter(const ZxfilterStart& start, std::string& error, std::atomic<pid_t>* slot);
