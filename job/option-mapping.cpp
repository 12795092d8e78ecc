// Maps defaults and job options onto the rows of the parameter table through
// the settings map. Only items the model's function-list file allows and
// numbers inside its ranges are taken; anything else leaves the row as it
// was and gives a warning.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "job-choices.h"
#include "model-files.h"
#include "text-case.h"

namespace {

// Options of the spooler and of CUPS's own filters (pdftopdf places the
// pages, picks them and makes the copies), and attributes that describe the
// job rather than set it up.
constexpr std::string_view kSpoolerOptions[] = {
    "document-format", "document-name-supplied", "fit-to-page", "job-cancel-after", "job-hold-until",
    "job-id", "job-impressions", "job-media-sheets", "job-name", "job-originating-host-name",
    "job-originating-user-name", "job-priority", "job-sheets", "job-uuid", "landscape", "mirror", "natural-scaling",
    "number-up", "number-up-layout", "orientation-requested", "outputorder", "page-border", "page-bottom",
    "page-left", "page-ranges", "page-right", "page-set", "page-top", "position", "print-scaling", "scaling",
    "ppi", "requesting-user-name", "date-time-at-creation", "date-time-at-processing", "time-at-creation",
    "time-at-processing", "job-k-octets", "job-pages", "document-format-detected", "document-name",
    "print-content-optimize", "print-rendering-intent", "job-account-id", "job-accounting-user-id",
    "job-password", "job-password-encryption", "job-state-reasons", "job-state-message",
    "job-printer-state-message", "job-printer-state-reasons", "job-authorization-uri", "job-mandatory-attributes",
    "media-col", "collate-copies",
};

std::string Refusal(const JobOption& option) {
    return "Ignoring " + option.name + "=" + option.value + ": the printer does not take this value";
}

OptionResult Refused(const JobOption& option) { return {OptionEffect::kRefused, Refusal(option)}; }

OptionResult NoEffect(const JobOption& option, std::string_view why) {
    return {OptionEffect::kNoEffect, "Ignoring " + option.name + "=" + option.value + ": " + std::string(why)};
}

// Index of the item of selection row `id` whose value text is `value`, or -1.
int ItemIndex(const RcParam& row, std::string_view value) {
    for (int i = 0; i < row.nItemCount; ++i) {
        if (EqualNoCase(value, row.ppszValue[i])) return i;
    }
    return -1;
}

// Makes item `index` of selection row `id` current when the model allows
// it. Returns false (row unchanged) otherwise.
bool SelectAllowed(RcInfo& info, int id, int index) {
    if (index < 0) return false;
    RcParam& row = info.pParams[id];
    int16_t before = row.nIndex;
    if (SetSelectParam(id, row.ppszValue[index], &info, 1) != 0) {
        row.nIndex = before;  // a refused item leaves the row without one
        return false;
    }
    return true;
}

// Selects the item of `entry` that `choice` names, in any of its names.
bool SelectChoice(RcInfo& info, const SettingEntry& entry, std::string_view choice) {
    const SettingItem* item = FindSettingItem(entry, choice);
    if (item == nullptr) return false;
    return SelectAllowed(info, entry.row, ItemIndex(info.pParams[entry.row], item->rcValue));
}

// Sets numeric row `id` from a whole decimal number inside the model's range.
OptionResult SetNumber(const JobOption& option, RcInfo& info, int id) {
    long number = 0;
    const std::string& text = option.value;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    const RcParam& row = info.pParams[id];
    if (ec != std::errc() || end != text.data() + text.size() || number < row.nMin || number > row.nMax) {
        return Refused(option);
    }
    (void)SetNumericalParam(id, text.c_str(), &info, 1);
    return {};
}

// The page size whose PaperDimension matches a PWG media name, among the
// items the model allows; -1 when none does.
int PageSizeForPwgName(const RcInfo& info, std::string_view name, const PaperTable& paperSizes) {
    auto size = PwgMediaSize(name);
    if (!size) return -1;
    const RcParam& row = info.pParams[PARAM_PAGE_SIZE];
    for (int i = 0; i < row.nItemCount; ++i) {
        if (row.nAllowed[i] != 1) continue;
        auto found = paperSizes.find(row.ppszValue[i]);
        if (found == paperSizes.end() || found->second.size() < 2) continue;
        // The tables round to whole points.
        if (std::fabs(static_cast<double>(found->second[0]) - size->first) <= 2.0 &&
            std::fabs(static_cast<double>(found->second[1]) - size->second) <= 2.0) {
            return i;
        }
    }
    return -1;
}

// Sets the page size from a PPD name or a PWG media name.
bool SetPageSize(RcInfo& info, std::string_view name, const PaperTable& paperSizes) {
    int index = ItemIndex(info.pParams[PARAM_PAGE_SIZE], name);
    if (index < 0) index = PageSizeForPwgName(info, name, paperSizes);
    return SelectAllowed(info, PARAM_PAGE_SIZE, index);
}

// "media": a comma-separated list of a size, a type and a source.
OptionResult SetMedia(const JobOption& option, RcInfo& info, const PaperTable& paperSizes) {
    std::string_view rest = option.value;
    std::string refused;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.empty()) continue;
        bool taken = SetPageSize(info, entry, paperSizes) ||
                     SelectChoice(info, *SettingForRow(PARAM_MEDIA_TYPE), entry) ||
                     SelectChoice(info, *SettingForRow(PARAM_INPUT_SLOT), entry);
        if (!taken) {
            if (!refused.empty()) refused += ',';
            refused += entry;
        }
    }
    if (refused.empty()) return {};
    return {OptionEffect::kRefused, "Ignoring media=" + refused + ": the printer does not take this value"};
}

// Collation as "multiple-document-handling" states it.
std::optional<bool> CollateFromHandling(std::string_view value) {
    if (value == "separate-documents-uncollated-copies") return false;
    if (value == "separate-documents-collated-copies" || value == "single-document" ||
        value == "single-document-new-sheet") {
        return true;
    }
    return std::nullopt;
}

}  // namespace

bool IsSpoolerOption(std::string_view name) {
    return std::find(std::begin(kSpoolerOptions), std::end(kSpoolerOptions), name) != std::end(kSpoolerOptions);
}

OptionResult ApplyJobOption(const JobOption& option, RcInfo& info, JobExtras& extras, const PaperTable& paperSizes) {
    const std::string& name = option.name;
    if (name == "media") return SetMedia(option, info, paperSizes);
    if (name == "finishings") {
        // 3 is "none": the printers have no finisher.
        for (std::string_view rest = option.value; !rest.empty();) {
            std::string_view value = rest.substr(0, rest.find(','));
            rest.remove_prefix(std::min(rest.size(), value.size() + 1));
            if (value != "3" && value != "none") return NoEffect(option, "the printer has no finisher");
        }
        return {OptionEffect::kForeign, {}};
    }
    const SettingEntry* entry = SettingForName(name);
    if (entry == nullptr) {
        if (IsSpoolerOption(name)) return {OptionEffect::kForeign, {}};
        return NoEffect(option, "the printer has no such setting");
    }
    switch (entry->row) {
        case PARAM_COPIES:
            // The copies come from the job's copies, never from an option.
            return {OptionEffect::kForeign, {}};
        case PARAM_COLLATE: {
            std::optional<bool> flag;
            if (name == "multiple-document-handling") {
                flag = CollateFromHandling(option.value);
            } else if (const SettingItem* item = FindSettingItem(*entry, option.value)) {
                flag = item->rcValue == "ON";
            }
            if (!flag) return Refused(option);
            extras.copies.collate = *flag;
            return {};
        }
        case PARAM_PAGE_SIZE:
            return SetPageSize(info, option.value, paperSizes) ? OptionResult{} : Refused(option);
        case kOutputBinRow: {
            const SettingItem* item = FindSettingItem(*entry, option.value);
            if (item == nullptr) return Refused(option);
            extras.outputBin = item->rcValue;
            return {};
        }
        case PARAM_RESOLUTION:
            // Draft is printed at Normal, the nearest quality the printers have.
            if (option.value == "3" || EqualNoCase(option.value, "draft")) {
                (void)SelectChoice(info, *entry, "Normal");
                return NoEffect(option, "printed at Normal quality, the lowest the printer has");
            }
            break;
        default:
            break;
    }
    if (!entry->offered) return NoEffect(option, "the printer has no use for this setting");
    if (entry->kind == SettingKind::kNumber) return SetNumber(option, info, entry->row);
    return SelectChoice(info, *entry, option.value) ? OptionResult{} : Refused(option);
}

CopyPlan PlanCopies(int copies, bool collate) {
    if (copies < 1) copies = 1;
    if (collate && copies > 1) return CopyPlan{copies, 1, true};
    return CopyPlan{1, copies, false};
}

CopyPlan SetCopies(RcInfo& info, const CopyRequest& copies, std::string& warning) {
    bool collate = copies.collate.value_or(GetPjpInnerValue(PARAM_COLLATE, &info) == 1);
    RcParam& copiesRow = info.pParams[PARAM_COPIES];
    CopyPlan plan = PlanCopies(copies.copies, collate);
    if (plan.rcCopies > copiesRow.nMax) {
        warning = "The printer makes at most " + std::to_string(copiesRow.nMax) + " copies";
        plan.rcCopies = copiesRow.nMax;
    }
    copiesRow.nValue = static_cast<int16_t>(plan.rcCopies);
    (void)SetSelectParam(PARAM_COLLATE, plan.rcCollate ? "ON" : "OFF", &info, 0);
    return plan;
}

std::optional<std::string> OutputTrayFor(std::string_view outputBin) {
    // zxfilter: OUTPUTTRAY "OFF" selects the upper bin without finishing.
    if (outputBin == "Upper") return std::string("OFF");
    return std::nullopt;
}
