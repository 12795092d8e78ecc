// The options the scheduler passes, sorted by where they come from; see
// SortSchedulerOptions in cups-filter.h.

#include <algorithm>
#include <map>

#include "cups-filter.h"
#include "settings-map.h"
#include "text-case.h"

namespace {

enum class Origin { kOwn, kDefault, kDerived };

// The IPP keyword the scheduler derives from the PPD's default choice of
// `entry` ("" when the PPD has none or the map no item).
std::string DerivedKeyword(const PpdSettings& ppd, const SettingEntry& entry) {
    const SettingItem* item = FindSettingItem(entry, ppd.DefaultOf(entry.ppdOption));
    return item != nullptr ? std::string(item->ipp) : std::string();
}

// The defaults an administrator set, and those the scheduler derived.
struct Defaults {
    std::map<std::string, std::string, std::less<>> admin;
    std::map<std::string, std::string, std::less<>> derived;
};

Defaults SplitDefaults(const PpdSettings& ppd, const QueueDefaultList& queue) {
    Defaults defaults;
    // The scheduler's colour is "monochrome" for a grey ColorModel default
    // and "color" for any other; its sides follow the Duplex default.
    const std::string derivedColor = EqualNoCase(ppd.DefaultOf("ColorModel"), "Gray") ? "monochrome" : "color";
    std::string derivedSides = DerivedKeyword(ppd, *SettingForRow(PARAM_DUPLEX));
    if (derivedSides.empty()) derivedSides = "one-sided";
    if (!queue.known) {
        // Without the list, the scheduler's own derivations stand for it.
        defaults.derived["print-color-mode"] = derivedColor;
        defaults.derived["sides"] = derivedSides;
        return defaults;
    }
    std::map<std::string, int, std::less<>> count;
    for (const JobOption& option : queue.listed) ++count[option.name];
    for (const JobOption& option : queue.listed) {
        const std::string& name = option.name;
        if (count[name] > 1) {
            // An administrator's default of a standard attribute comes
            // before the one derived from the PPD.
            if (!defaults.admin.contains(name)) {
                defaults.admin[name] = option.value;
            } else if (name != "print-quality") {
                defaults.derived[name] = option.value;
            }
            continue;
        }
        // PPD options are listed only when an administrator set them.
        const SettingEntry* entry = SettingForName(name);
        bool ppdOption = !ppd.DefaultOf(name).empty() || (entry != nullptr && name == entry->rcName);
        if (ppdOption) {
            defaults.admin[name] = option.value;
        } else if (name == "print-color-mode") {
            (option.value == derivedColor ? defaults.derived : defaults.admin)[name] = option.value;
        } else if (name == "sides") {
            (option.value == derivedSides ? defaults.derived : defaults.admin)[name] = option.value;
        } else if (name == "print-quality") {
            // Listed as normal whatever the PPD's default, but copied into
            // no job by lp: a print-quality in the options is the job's
            // own or a default an administrator set, never a derived one.
            if (option.value != "4") defaults.admin[name] = option.value;
        } else {
            defaults.derived[name] = option.value;
        }
    }
    return defaults;
}

bool Listed(const std::map<std::string, std::string, std::less<>>& map, const JobOption& option) {
    auto found = map.find(option.name);
    return found != map.end() && EqualNoCase(found->second, option.value);
}

// True when `option` names the setting by its IPP name.
bool ByIppName(const SettingEntry& entry, const JobOption& option) { return option.name == entry.ippName; }

// Whether the scheduler adds the PPD choice `byPpd` to a job for the IPP
// choice `byIpp` of the same setting, as it adds cupsPrintQuality for
// print-quality, Duplex for sides and ColorModel=Gray for
// print-color-mode=monochrome. It adds no other ColorModel: a
// ColorModel=FullColor beside print-color-mode=color is the job's own.
bool SchedulerAdds(const SettingEntry& entry, const SettingItem* byPpd, const SettingItem* byIpp) {
    if (byPpd == nullptr || byPpd != byIpp) return false;
    return entry.row != PARAM_MONO_COLOR || byPpd->rcValue == "Mono";
}

}  // namespace

SchedulerOptions SortSchedulerOptions(const std::vector<JobOption>& options, const PpdSettings& ppd,
                                      const QueueDefaultList& queue, std::vector<std::string>& warnings) {
    const Defaults defaults = SplitDefaults(ppd, queue);
    std::vector<Origin> origins;
    for (const JobOption& option : options) {
        if (Listed(defaults.admin, option)) {
            origins.push_back(Origin::kDefault);
        } else if (Listed(defaults.derived, option)) {
            origins.push_back(Origin::kDerived);
        } else {
            origins.push_back(Origin::kOwn);
        }
    }
    // An option the scheduler added from another goes with it: the PPD name
    // of a setting agreeing with its IPP name, and the PageSize it takes
    // from a media name.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const SettingEntry* entry = SettingForName(options[i].name);
        if (entry == nullptr || ByIppName(*entry, options[i]) || origins[i] != Origin::kOwn) continue;
        for (std::size_t j = 0; j < options.size(); ++j) {
            if (i == j) continue;
            bool fromMedia = entry->row == PARAM_PAGE_SIZE && options[j].name == "media" &&
                             EqualNoCase(options[i].value, ppd.DefaultOf("PageSize"));
            bool sameChoice = SettingForName(options[j].name) == entry && ByIppName(*entry, options[j]) &&
                              SchedulerAdds(*entry, FindSettingItem(*entry, options[i].value),
                                            FindSettingItem(*entry, options[j].value));
            if (fromMedia || sameChoice) origins[i] = origins[j];
        }
    }
    // Two names of one setting that disagree among the job's own choices.
    std::vector<bool> dropped(options.size(), false);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const SettingEntry* entry = SettingForName(options[i].name);
        if (entry == nullptr || origins[i] != Origin::kOwn || !ByIppName(*entry, options[i])) continue;
        for (std::size_t j = 0; j < options.size(); ++j) {
            if (i == j || origins[j] != Origin::kOwn || SettingForName(options[j].name) != entry ||
                ByIppName(*entry, options[j])) {
                continue;
            }
            const SettingItem* byIpp = FindSettingItem(*entry, options[i].value);
            const SettingItem* byPpd = FindSettingItem(*entry, options[j].value);
            if (byIpp == byPpd || byIpp == nullptr || byPpd == nullptr) continue;
            // A request for grey is always deliberate.
            bool ippWins = entry->row == PARAM_MONO_COLOR && byIpp->rcValue == "Mono";
            std::size_t loser = ippWins ? j : i;
            dropped[loser] = true;
            warnings.push_back("Ignoring " + options[loser].name + "=" + options[loser].value + ": the job also asks " +
                               options[ippWins ? i : j].name + "=" + options[ippWins ? i : j].value);
        }
    }
    SchedulerOptions sorted;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (dropped[i]) continue;
        if (origins[i] == Origin::kDefault) sorted.defaults.push_back(options[i]);
        if (origins[i] == Origin::kOwn) sorted.jobOptions.push_back(options[i]);
    }
    return sorted;
}

bool PdftopdfPrintsTwoSided(const std::vector<JobOption>& options, const PpdSettings& ppd) {
    auto twoSidedChoice = [](std::string_view choice) {
        return EqualNoCase(choice, "DuplexNoTumble") || EqualNoCase(choice, "DuplexTumble");
    };
    for (const JobOption& option : options) {
        if (option.name == "Duplex") return twoSidedChoice(option.value);
    }
    for (const JobOption& option : options) {
        if (option.name == "sides") return option.value.starts_with("two-sided");
    }
    return twoSidedChoice(ppd.DefaultOf("Duplex"));
}
