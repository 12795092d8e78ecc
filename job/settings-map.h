// The one settings map: for every row of the parameter table, how each front
// end names it. The rc keyword and items, the PPD option and choices with
// their text, the IPP attribute and keywords (standard or vendor), PAPPL's
// value and the human label all come from here; zxppdgen, the CUPS option
// mapping, and the printer application's driver and job set-up read it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "zxfiletool.h"

// The pseudo-row of the output bin: no rc row, but a setting of the job
// that zxfilter takes from its OUTPUTTRAY environment variable.
inline constexpr int kOutputBinRow = kParamCount;

// One item of a selection setting.
struct SettingItem {
    std::string_view rcValue;    // value text in the rc file ("DuplexNoTumble")
    std::string_view ppdChoice;  // PPD choice keyword ("DuplexNoTumble")
    std::string_view text;       // human label, also the PPD choice's text
    std::string_view ipp;        // IPP keyword; print-quality's enum value as text
    int pappl = 0;               // PAPPL's value for it (its enum bit), 0 when PAPPL has none
    std::span<const std::string_view> aliases = {};  // other choice names that stand for it
};

// How the printer application offers a setting over IPP.
enum class IppKind {
    kNone,      // not offered over IPP
    kStandard,  // a standard job attribute (sides, media-type, ...)
    kVendor,    // a vendor attribute, "<name>-default"/"<name>-supported"
};

// A setting that only reaches the printer while another row's value is not
// `inactiveValue` (the printer ignores it then): the PPD constrains the two,
// the application's form says so, and a job that sets it then gets a warning.
struct SettingDependency {
    int row;
    std::string_view inactiveValue;
};

// How a setting's values are written in a job.
enum class SettingKind { kSelection, kNumber, kBoolean };

struct SettingEntry {
    int row;                      // ParamId, or kOutputBinRow
    std::string_view rcName;      // rc keyword; also accepted as an option name
    SettingKind kind;
    std::string_view ppdOption;   // PPD option keyword; empty: not in the PPD
    std::string_view label;       // human label, also the PPD option's text
    std::string_view ippName;     // IPP attribute; empty: none
    IppKind ippKind;
    std::span<const std::string_view> otherNames;  // other option names that set it
    std::span<const SettingItem> items;            // selection and boolean rows; PageSize's come from the paper tables
    std::optional<SettingDependency> dependsOn = std::nullopt;
    // False for rows the printer job does not carry (Saturation, Language)
    // or that the copy plan handles (Copies, Collate): no front end offers
    // them as a setting of their own.
    bool offered = true;
};

// Every entry, in row order, the output bin last.
std::span<const SettingEntry> SettingsMap();

// The entry of `row` (0..kOutputBinRow); nullptr for none.
const SettingEntry* SettingForRow(int row);

// The entry an option name sets: its rc keyword, PPD option, IPP attribute
// or one of its other names; nullptr for none.
const SettingEntry* SettingForName(std::string_view name);

// The item of `entry` that `choice` names (rc value, PPD choice, IPP keyword
// or alias, letter case ignored); nullptr for none. Boolean rows also take
// true/false, yes/no and on/off.
const SettingItem* FindSettingItem(const SettingEntry& entry, std::string_view choice);

// The item of `entry` whose rc value is `rcValue`; nullptr for none.
const SettingItem* ItemForRcValue(const SettingEntry& entry, std::string_view rcValue);

// True when `row` is a setting the job carries but `info` leaves without
// effect, because the row it depends on holds its inactive value.
bool SettingInactive(const SettingEntry& entry, const RcInfo& info);
