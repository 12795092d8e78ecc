// zxfilter-cups: the CUPS filter that turns a PDF, PostScript or PPM job into
// a printer job. What is particular to CUPS lives here: the queue's PPD, the
// options as the scheduler passes them, and the filter's run; the job itself
// is made by the job library (job choices, render, zxfilter).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job-option.h"
#include "scheduler-defaults.h"

// The PPD keyword that records each default as zxppdgen made it
// ("*ZXGeneratedDefault ColorModel: RGB").
inline constexpr const char* kGeneratedDefaultKeyword = "ZXGeneratedDefault";

// What the filter takes from the queue's PPD file.
struct PpdSettings {
    std::string model;                         // *ZXModel
    std::vector<JobOption> defaults;           // *Default<Option>: <choice>, in file order
    std::vector<JobOption> generatedDefaults;  // *ZXGeneratedDefault <Option>: <choice>
    // The PPD default of `option` ("" when it has none).
    std::string DefaultOf(std::string_view option) const;
};

// Reads the PPD at `path`. Returns an empty string, or a message for the
// user when the file cannot be read or names no usable model.
[[nodiscard]] std::string ReadPpdSettings(const std::string& path, PpdSettings& settings);

// The queue's own defaults: those changed since the PPD was made (with
// lpadmin -P, the CUPS web interface, or by hand), that is every default
// that differs from its generated record. A default without a record (a
// PPD not made by zxppdgen) counts as the queue's own. The others leave
// the setting to the printer's rc file. Defaults of keywords that are no
// setting (ImageableArea, Resolution, ...) are left out.
std::vector<JobOption> ChangedPpdDefaults(const PpdSettings& ppd);

// The job's options as the scheduler passes them, sorted by where they come
// from: the job's own choices, and the defaults the administrator set (with
// lpadmin -o name-default=value, which the scheduler adds to every job that
// does not name the option itself).
struct SchedulerOptions {
    std::vector<JobOption> defaults;
    std::vector<JobOption> jobOptions;
};

// Sorts `options` (the filter's options argument) for a queue with `ppd`
// and the defaults `queue` the scheduler lists, by the rule zxfilter-cups(8)
// gives under "WHERE SETTINGS COME FROM" (measured on cupsd 2.4 with lp):
// - an option equal to a default an administrator set is that default;
// - an option equal to a default the scheduler only derived from the PPD
//   (lp copies print-color-mode into every job, and sides once an
//   administrator set sides-default) is no choice at all: the PPD's
//   defaults and the rc file speak for it; print-quality, which lp never
//   copies, is never taken for one;
// - everything else is the job's own choice; an option the scheduler added
//   from another one (ColorModel=Gray for print-color-mode=monochrome,
//   cupsPrintQuality for print-quality, PageSize for media) goes with that
//   one, and a PPD choice the scheduler never adds (ColorModel=FullColor)
//   stays the job's own.
// When two names of one setting disagree among the job's own choices
// (sides and Duplex, print-color-mode and ColorModel), the PPD name speaks,
// as CUPS's own filters read it, except that a request for grey always
// wins; each disagreement is reported in `warnings`.
SchedulerOptions SortSchedulerOptions(const std::vector<JobOption>& options, const PpdSettings& ppd,
                                      const QueueDefaultList& queue, std::vector<std::string>& warnings);

// Whether CUPS's pdftopdf, in front of this filter, prints the job
// two-sided (and so pads each collated copy to an even number of pages): a
// Duplex option speaks before sides, and the PPD's default after both.
bool PdftopdfPrintsTwoSided(const std::vector<JobOption>& options, const PpdSettings& ppd);

// Runs the filter on its arguments (argv without the program name). Reads
// its settings from the environment; messages go to standard error and the
// job to standard output. Returns the exit status, 0 or 1.
int RunCupsFilter(const std::vector<std::string>& args);
