// "Job choices -> rc file": the model's rc file, then the defaults an
// administrator set, then the job's own choices, each checked against the
// model, and the copy plan that follows from them. Both front ends make a
// job's settings here, by the same rule.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job-option.h"
#include "paper-table.h"
#include "settings-map.h"
#include "zxfiletool.h"

// Copies and their order as the job asks for them.
struct CopyRequest {
    int copies = 1;
    std::optional<bool> collate;  // nullopt: the model's rc file decides
};

// How the job is made from the request: how often the document is rendered
// and which Copies and Collate the rc file gets. Collated copies come from
// rendering the document again; uncollated ones from zxfilter's replay.
struct CopyPlan {
    int documentPasses = 1;
    int rcCopies = 1;
    bool rcCollate = false;
};
CopyPlan PlanCopies(int copies, bool collate);

// What a job's settings hold beside the rc rows.
struct JobExtras {
    CopyRequest copies;
    std::string outputBin = "Auto";  // rc-style value of the output bin: Auto or Upper
};

// What applying one option did.
enum class OptionEffect {
    kApplied,   // the setting took the value
    kRefused,   // a setting of the printer, but not with this value: warning, setting unchanged
    kNoEffect,  // a name the printer has no use for: warning
    kForeign,   // handled elsewhere (by the spooler, the copy plan): nothing to do
};

struct [[nodiscard]] OptionResult {
    OptionEffect effect = OptionEffect::kApplied;
    std::string warning;  // for kRefused and kNoEffect
};

// Applies one option, by its rc, PPD or IPP name, to `info` (loaded with the
// model's function-list and rc files) and `extras`. Only items the model
// allows and numbers inside its ranges are taken. `paperSizes`
// (PaperDimension) lets PWG media names find their page size.
OptionResult ApplyJobOption(const JobOption& option, RcInfo& info, JobExtras& extras, const PaperTable& paperSizes);

// Option names that the spooler or an earlier filter handles, or that carry
// no print setting (job-uuid, number-up, page-ranges, ...): kForeign.
bool IsSpoolerOption(std::string_view name);

// Plans the copies of `copies` (collation from the request or else the rc
// file) and stores the rc file's Copies and Collate in `info`. Copies above
// the model's limit are cut to it, with `warning` set.
CopyPlan SetCopies(RcInfo& info, const CopyRequest& copies, std::string& warning);

// Everything a job's settings are made from, in rising precedence: the
// model's rc file (as zxprintconf_<model> writes it), the defaults an
// administrator set for the queue or printer, the job's own choices, and
// what pdftopdf left for the printer to do.
struct JobChoices {
    std::string model;
    std::vector<JobOption> defaults;    // administrator's defaults
    std::vector<JobOption> jobOptions;  // the job's own choices
    int copies = 1;                     // the copies the job asks for
    PdfCopyHints hints;                 // from the document's head; empty when none
};

// What a job's settings come to, beside the rc rows themselves.
struct JobSetup {
    std::string model;
    CopyPlan plan;
    std::string pageKey;                // the PageSize row's value
    std::string outputBin = "Auto";     // Auto or Upper
    // The settings the pages are planned by, read once where they are made.
    bool reverse = false;               // ZXReverse ON: pages in reverse order
    bool duplex = false;                // ZXDuplex other than None: two-sided
    bool skipBlank = false;             // ZXSkipBlank ON: blank pages left out
    std::vector<std::string> warnings;  // choices the model refused, copies cut, options without effect
};

// Makes the job's settings in `info`: LoadModelSettings, then each default
// and each job option, then the copy plan (Copies and Collate rows set to
// what zxfilter must do). Refusals go to `setup.warnings` and leave the row
// as it was. Returns an empty string, or a message for the user when the
// model's files cannot be used.
[[nodiscard]] std::string BuildJobRc(const JobChoices& choices, RcInfo& info, JobSetup& setup);

// The OUTPUTTRAY value zxfilter gets for an output bin (Auto: none).
std::optional<std::string> OutputTrayFor(std::string_view outputBin);
