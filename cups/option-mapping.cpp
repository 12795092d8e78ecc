// Maps PPD defaults and job options onto the rows of the parameter table.
// Only items the model's function-list file allows and numbers inside its
// ranges are taken; anything else leaves the row as it was and gives a
// warning.
#include <charconv>
#include <cmath>
#include <strings.h>

#include "cups-filter.h"

namespace {

// A choice name of a PPD or IPP option and the rc value it stands for.
struct Alias {
    std::string_view option;
    std::string_view choice;
    std::string_view value;
};

constexpr Alias kAliases[] = {
    {"ColorModel", "Gray", "Mono"},
    {"ColorModel", "Grayscale", "Mono"},
    {"ColorModel", "RGB", "Auto"},
    {"ColorModel", "Color", "Auto"},
    {"print-color-mode", "auto", "Auto"},
    {"print-color-mode", "color", "Auto"},
    {"print-color-mode", "monochrome", "Mono"},
    {"print-color-mode", "process-monochrome", "Mono"},
    {"sides", "one-sided", "None"},
    {"sides", "two-sided-long-edge", "DuplexNoTumble"},
    {"sides", "two-sided-short-edge", "DuplexTumble"},
    {"print-quality", "3", "Normal"},
    {"print-quality", "4", "Normal"},
    {"print-quality", "5", "Fine"},
};

// PPD and IPP option names that set a row under another name.
struct RowName {
    std::string_view option;
    int row;
};

constexpr RowName kRowNames[] = {
    {"PageRegion", PARAM_PAGE_SIZE},      {"Duplex", PARAM_DUPLEX},
    {"sides", PARAM_DUPLEX},              {"ColorModel", PARAM_MONO_COLOR},
    {"print-color-mode", PARAM_MONO_COLOR}, {"print-quality", PARAM_RESOLUTION},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Index of the item of selection row `row` whose value text equals `text`
// (ignoring case), or -1.
int FindItem(const RcParam& row, std::string_view text) {
    for (int i = 0; i < row.nItemCount; ++i) {
        if (EqualNoCase(text, row.ppszValue[i])) return i;
    }
    return -1;
}

// The rc value an option's choice stands for: its alias, or the choice.
std::string_view Translate(std::string_view option, std::string_view choice) {
    for (const Alias& alias : kAliases) {
        if (alias.option == option && EqualNoCase(alias.choice, choice)) return alias.value;
    }
    return choice;
}

// True when `row` is an OFF/ON row.
bool IsOffOnRow(const RcParam& row) {
    return row.nItemCount == 2 && std::string_view(row.ppszValue[0]) == "OFF" &&
           std::string_view(row.ppszValue[1]) == "ON";
}

// The words CUPS and users write for yes and no.
std::optional<bool> ParseBoolean(std::string_view text) {
    for (std::string_view yes : {"true", "yes", "on"}) {
        if (EqualNoCase(text, yes)) return true;
    }
    for (std::string_view no : {"false", "no", "off"}) {
        if (EqualNoCase(text, no)) return false;
    }
    return std::nullopt;
}

std::string Refusal(const JobOption& option) {
    return "Ignoring " + option.name + "=" + option.value + ": the printer does not take this value";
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

// Sets selection row `id` from an option's choice.
std::string SetSelection(const JobOption& option, RcInfo& info, int id) {
    const RcParam& row = info.pParams[id];
    std::string_view text = Translate(option.name, option.value);
    if (IsOffOnRow(row)) {
        if (auto flag = ParseBoolean(text)) text = *flag ? "ON" : "OFF";
    }
    return SelectAllowed(info, id, FindItem(row, text)) ? std::string() : Refusal(option);
}

// Sets numeric row `id` from a whole decimal number inside the model's range.
std::string SetNumber(const JobOption& option, RcInfo& info, int id) {
    long number = 0;
    const std::string& text = option.value;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    const RcParam& row = info.pParams[id];
    if (ec != std::errc() || end != text.data() + text.size() || number < row.nMin || number > row.nMax) {
        return Refusal(option);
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
    int index = FindItem(info.pParams[PARAM_PAGE_SIZE], name);
    if (index < 0) index = PageSizeForPwgName(info, name, paperSizes);
    return SelectAllowed(info, PARAM_PAGE_SIZE, index);
}

// "media": a comma-separated list of a size, a type and a source.
std::string SetMedia(const JobOption& option, RcInfo& info, const PaperTable& paperSizes) {
    std::string_view rest = option.value;
    std::string refused;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.empty()) continue;
        bool taken = SetPageSize(info, entry, paperSizes) ||
                     SelectAllowed(info, PARAM_MEDIA_TYPE, FindItem(info.pParams[PARAM_MEDIA_TYPE], entry)) ||
                     SelectAllowed(info, PARAM_INPUT_SLOT, FindItem(info.pParams[PARAM_INPUT_SLOT], entry));
        if (!taken) {
            if (!refused.empty()) refused += ',';
            refused += entry;
        }
    }
    if (refused.empty()) return {};
    return "Ignoring media " + refused + ": the printer does not take this value";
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

std::string ApplyJobOption(const JobOption& option, RcInfo& info, CopyRequest& copies,
                           const PaperTable& paperSizes) {
    const std::string& name = option.name;
    if (name == "media") return SetMedia(option, info, paperSizes);
    if (name == "PageSize" || name == "PageRegion") {
        return SetPageSize(info, option.value, paperSizes) ? std::string() : Refusal(option);
    }
    if (name == "Collate" || name == "collate") {
        auto flag = ParseBoolean(option.value);
        if (!flag) return Refusal(option);
        copies.collate = *flag;
        return {};
    }
    if (name == "multiple-document-handling") {
        if (auto flag = CollateFromHandling(option.value)) copies.collate = *flag;
        return {};
    }
    for (const RowName& alias : kRowNames) {
        if (alias.option == name) return SetSelection(option, info, alias.row);
    }
    // Every other setting under its rc name; the copies come from the
    // filter's arguments and the language is no print setting.
    std::string value;
    int id = SplitParamLine(name + "=", value, info);
    if (id < 0 || id == PARAM_COPIES || id == PARAM_COLLATE || id == PARAM_LANGUAGE) return {};
    if (GetParamType(id, &info) == 1) return SetNumber(option, info, id);
    return SetSelection(option, info, id);
}

std::vector<JobOption> SettleSchedulerColor(const std::vector<JobOption>& options, std::string_view queueColorModel) {
    auto isGrey = [](const JobOption& option) { return Translate(option.name, option.value) == "Mono"; };
    // What CUPS puts in a job that asks for nothing: "color" for a queue
    // whose ColorModel default is RGB (or that has none), else "monochrome".
    const bool queueGrey = !queueColorModel.empty() && queueColorModel != "RGB";
    std::vector<JobOption> settled;
    std::optional<JobOption> colorModel;
    std::optional<JobOption> colorMode;
    for (const JobOption& option : options) {
        if (option.name == "ColorModel") {
            colorModel = option;
        } else if (option.name == "print-color-mode") {
            if (isGrey(option) != queueGrey) colorMode = option;
        } else {
            settled.push_back(option);
        }
    }
    if (colorModel && colorMode && isGrey(*colorModel) != isGrey(*colorMode)) {
        settled.push_back({"ColorModel", "Gray"});
    } else if (colorModel) {
        settled.push_back(*colorModel);
    } else if (colorMode) {
        settled.push_back({"ColorModel", isGrey(*colorMode) ? "Gray" : "RGB"});
    }
    return settled;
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
