// "Job choices -> rc file": the model's own settings, then the defaults an
// administrator set, then the job's own choices, each checked against the
// model, and the copy plan that follows from them.
#include "job-choices.h"

#include <bitset>

#include "model-files.h"

namespace {

// The value text of the current item of selection row `id` (empty when the
// row has none).
std::string_view CurrentValue(const RcInfo& info, ParamId id) {
    const RcParam& row = info.pParams[id];
    return row.nIndex >= 0 && row.nIndex < row.nItemCount ? row.ppszValue[row.nIndex] : std::string_view();
}

// Applies `options` in order; returns the rows they set.
std::bitset<kOutputBinRow + 1> ApplyAll(const std::vector<JobOption>& options, std::string_view prefix, RcInfo& info,
                                        JobExtras& extras, const PaperTable& paperSizes, JobSetup& setup) {
    std::bitset<kOutputBinRow + 1> set;
    for (const JobOption& option : options) {
        OptionResult result = ApplyJobOption(option, info, extras, paperSizes);
        if (!result.warning.empty()) setup.warnings.push_back(std::string(prefix) + result.warning);
        if (result.effect == OptionEffect::kApplied) {
            if (const SettingEntry* entry = SettingForName(option.name)) set.set(static_cast<std::size_t>(entry->row));
        }
    }
    return set;
}

}  // namespace

std::string BuildJobRc(const JobChoices& choices, RcInfo& info, JobSetup& setup) {
    setup.model = choices.model;
    if (ModelLoadResult loaded = LoadModelSettings(choices.model, info); !loaded) return loaded.message;

    PaperTable paperSizes;
    (void)ReadPaperTable(ModelDataPath(choices.model, "PaperDimension"), paperSizes);
    JobExtras extras;
    extras.copies.copies = choices.copies;
    (void)ApplyAll(choices.defaults, "Default: ", info, extras, paperSizes, setup);
    auto chosen = ApplyAll(choices.jobOptions, "", info, extras, paperSizes, setup);
    // A setting the job chose that the printer ignores with the others as
    // they are: said once, so that nobody wonders why it did nothing.
    for (const SettingEntry& entry : SettingsMap()) {
        if (!chosen.test(static_cast<std::size_t>(entry.row)) || !SettingInactive(entry, info)) continue;
        const SettingEntry& base = *SettingForRow(entry.dependsOn->row);
        setup.warnings.push_back(std::string(entry.label) + " has no effect while " + std::string(base.label) +
                                 " is " + std::string(entry.dependsOn->inactiveValue));
    }
    // pdftopdf states what it left for the printer to do.
    if (choices.hints.copies) {
        extras.copies.copies = *choices.hints.copies;
        if (choices.hints.collate) extras.copies.collate = choices.hints.collate;
    }
    std::string warning;
    setup.plan = SetCopies(info, extras.copies, warning);
    if (!warning.empty()) setup.warnings.push_back(warning);
    setup.pageKey = CurrentValue(info, PARAM_PAGE_SIZE);
    setup.outputBin = extras.outputBin;
    setup.reverse = CurrentValue(info, PARAM_REVERSE) == "ON";
    setup.duplex = !CurrentValue(info, PARAM_DUPLEX).empty() && CurrentValue(info, PARAM_DUPLEX) != "None";
    setup.skipBlank = CurrentValue(info, PARAM_SKIP_BLANK) == "ON";
    return {};
}
