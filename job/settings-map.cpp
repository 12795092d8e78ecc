// The settings map's table. Item texts are labels for people (the PPD's
// choice texts, the printer application's pages): the parameter table's
// display texts where those read well, which the table keeps for
// zxprintconf. PPD choice names are the ones CUPS and its dialogs know
// where one exists (ColorModel RGB and Gray, the Duplex choices), so that
// the scheduler maps the standard IPP attributes onto them; they stay as
// they are, so that saved queues and older PPDs keep working.
#include "settings-map.h"

#include <array>

#include "text-case.h"

namespace {

using Names = std::string_view;

// Row 0 MediaType. The scheduler derives each queue's IPP media types from
// the PPD's choice names: a few prefixes ("Env", "Plain", "Card", "Gloss")
// stand for a standard type whatever follows them, other names turn from
// CamelCase into a keyword, and a name that begins with '_' is taken as
// the keyword itself. The names below give each item its own standard
// type, the one the printer application offers; the rc values are taken
// too, as older PPDs used them.
constexpr SettingItem kMediaTypes[] = {
    {"Plain", "Plain", "Plain Paper", "stationery"},
    {"Thin", "StationeryLightweight", "Thin Paper", "stationery-lightweight"},
    {"Thick", "StationeryHeavyweight", "Thick Paper", "stationery-heavyweight"},
    {"Thicker", "StationeryExtraHeavyweight", "Thicker Paper", "stationery-extra-heavyweight"},
    {"BOND", "StationeryBond", "Bond Paper", "stationery-bond"},
    {"Recycled", "Recycled", "Recycled Paper", "stationery-recycled"},
    {"Env", "Envelope", "Envelopes", "envelope"},
    {"EnvThin", "_envelope-lightweight", "Envelope (lightweight)", "envelope-lightweight"},
    {"EnvThick", "_envelope-heavyweight", "Envelope (heavyweight)", "envelope-heavyweight"},
    {"PostCard", "Cardstock", "PostCard", "cardstock"},
    {"Label", "Labels", "Label", "labels"},
    {"Glossy", "Glossy", "Glossy Paper", "photographic-glossy"},
};

// Row 2 InputSlot.
constexpr SettingItem kInputSlots[] = {
    {"AutoSelect", "AutoSelect", "Auto Select", "auto"},
    {"Tray1", "Tray1", "Tray 1", "tray-1"},
    {"Tray2", "Tray2", "Tray 2", "tray-2"},
    {"Tray3", "Tray3", "Tray 3", "tray-3"},
    {"Tray4", "Tray4", "Tray 4", "tray-4"},
    {"Tray5", "Tray5", "Tray 5", "tray-5"},
    {"MPTray", "MPTray", "MP Tray", "by-pass-tray"},
    {"Manual", "Manual", "Manual", "manual"},
};

// Row 3 ZXResolution, offered as the print quality: the scheduler derives
// print-quality-supported from the choices of cupsPrintQuality.
constexpr SettingItem kQualities[] = {
    {"Normal", "Normal", "Normal", "4", 4},
    {"Fine", "High", "Fine", "5", 5},
};
constexpr Names kQualityNames[] = {"ZXResolution", "print-quality"};

// The OFF/ON rows: the rc values and PPD choices in capitals, the labels
// as a dialog shows them.
constexpr SettingItem kOffOn[] = {
    {"OFF", "OFF", "Off", "false"},
    {"ON", "ON", "On", "true"},
};

// Row 7 ZXMonoColor: RGB stands for the model's Auto, as CUPS takes a queue
// whose ColorModel default is neither RGB nor Gray for a grey one.
constexpr Names kGrayAliases[] = {"Grayscale", "Mono", "process-monochrome", "auto-monochrome", "bi-level"};
constexpr SettingItem kColorModes[] = {
    {"Auto", "RGB", "Auto", "auto", 0x0001},
    {"FullColor", "FullColor", "FullColor", "color", 0x0008},
    {"Mono", "Gray", "Mono", "monochrome", 0x0010, kGrayAliases},
};
constexpr Names kColorNames[] = {"ColorModel", "print-color-mode"};

// Row 8 ZXColorMatching.
constexpr SettingItem kColorMatching[] = {
    {"Auto", "Auto", "Auto", "auto"},
    {"Normal", "Normal", "Normal", "normal"},
    {"Vivid", "Vivid", "Vivid", "vivid"},
    {"None", "None", "None", "none"},
};

// Row 12 ZXImproveOutput.
constexpr SettingItem kImproveOutput[] = {
    {"OFF", "OFF", "off", "off"},
    {"ZXLessPaperCurl", "ZXLessPaperCurl", "Reduce Paper Curl", "zx-less-paper-curl"},
    {"ZXFixIntensity", "ZXFixIntensity", "Improve Toner Fixing", "zx-fix-intensity"},
};

// Row 19 ZXDuplex.
constexpr SettingItem kDuplex[] = {
    {"None", "None", "Off", "one-sided", 0x01},
    {"DuplexTumble", "DuplexTumble", "Short-edged binding", "two-sided-short-edge", 0x04},
    {"DuplexNoTumble", "DuplexNoTumble", "Long-edged binding", "two-sided-long-edge", 0x02},
};
constexpr Names kDuplexNames[] = {"Duplex", "sides"};

// Row 21 Language.
constexpr SettingItem kLanguages[] = {
    {"us", "us", "LANG_USA", "us"},
    {"canada", "canada", "LANG_CANADA", "canada"},
    {"other", "other", "LANG_OTHER", "other"},
};

// The output bin: Upper is what zxfilter's OUTPUTTRAY=OFF selects (the
// upper, face-down bin, no finishing); Auto leaves the bin to the printer
// (no OUTPUTTRAY, no OUTBIN line in the job). The scheduler turns the PPD
// choice FaceDown into the keyword face-down.
constexpr Names kUpperAliases[] = {"top", "upper"};
constexpr SettingItem kOutputBins[] = {
    {"Auto", "Auto", "Automatic", "auto"},
    {"Upper", "FaceDown", "Upper Tray (face down)", "face-down", 0, kUpperAliases},
};
constexpr Names kOutputBinNames[] = {"OutputBin", "output-bin"};

constexpr Names kPageSizeNames[] = {"PageSize", "PageRegion"};
constexpr Names kMediaTypeNames[] = {"MediaType", "media-type"};
constexpr Names kInputSlotNames[] = {"InputSlot", "media-source"};
constexpr Names kCollateNames[] = {"Collate", "collate", "multiple-document-handling"};

constexpr SettingDependency kNeedsColorMatching{PARAM_COLOR_MATCHING, "Auto"};

using K = SettingKind;
using I = IppKind;

const SettingEntry kMap[] = {
    {PARAM_MEDIA_TYPE, "MediaType", K::kSelection, "MediaType", "Media Type", "media-type", I::kStandard,
     kMediaTypeNames, kMediaTypes},
    {PARAM_PAGE_SIZE, "PageSize", K::kSelection, "PageSize", "Media Size", "media", I::kStandard, kPageSizeNames, {}},
    {PARAM_INPUT_SLOT, "InputSlot", K::kSelection, "InputSlot", "Paper Source", "media-source", I::kStandard,
     kInputSlotNames, kInputSlots},
    {PARAM_RESOLUTION, "ZXResolution", K::kSelection, "cupsPrintQuality", "Print Quality", "print-quality",
     I::kStandard, kQualityNames, kQualities},
    {PARAM_COPIES, "Copies", K::kNumber, "", "Copies", "copies", I::kStandard, {}, {}, std::nullopt, false},
    {PARAM_COLLATE, "Collate", K::kBoolean, "", "Collate", "multiple-document-handling", I::kStandard, kCollateNames,
     kOffOn, std::nullopt, false},
    {PARAM_REVERSE, "ZXReverse", K::kBoolean, "ZXReverse", "Reverse Order", "zx-reverse", I::kVendor, {}, kOffOn},
    {PARAM_MONO_COLOR, "ZXMonoColor", K::kSelection, "ColorModel", "Color Mode", "print-color-mode", I::kStandard,
     kColorNames, kColorModes},
    {PARAM_COLOR_MATCHING, "ZXColorMatching", K::kSelection, "ZXColorMatching", "Color Matching",
     "zx-color-matching", I::kVendor, {}, kColorMatching},
    {PARAM_GRAY, "ZXGray", K::kBoolean, "ZXGray", "Improve Gray Color", "zx-gray", I::kVendor, {}, kOffOn,
     kNeedsColorMatching},
    {PARAM_ENHANCE_BLK_PRT, "ZXEnhanceBlkPrt", K::kBoolean, "ZXEnhanceBlkPrt", "Enhance Black Printing",
     "zx-enhance-blk-prt", I::kVendor, {}, kOffOn, kNeedsColorMatching},
    {PARAM_TONER_SAVE_MODE, "TonerSaveMode", K::kBoolean, "TonerSaveMode", "Toner Save", "toner-save-mode",
     I::kVendor, {}, kOffOn},
    {PARAM_IMPROVE_OUTPUT, "ZXImproveOutput", K::kSelection, "ZXImproveOutput", "Improve Output",
     "zx-improve-output", I::kVendor, {}, kImproveOutput},
    {PARAM_BRIGHTNESS, "Brightness", K::kNumber, "", "Brightness", "brightness", I::kVendor, {}, {},
     kNeedsColorMatching},
    {PARAM_CONTRAST, "Contrast", K::kNumber, "", "Contrast", "contrast", I::kVendor, {}, {}, kNeedsColorMatching},
    {PARAM_RED_KEY, "RedKey", K::kNumber, "", "Red", "red-key", I::kVendor, {}, {}, kNeedsColorMatching},
    {PARAM_GREEN_KEY, "GreenKey", K::kNumber, "", "Green", "green-key", I::kVendor, {}, {}, kNeedsColorMatching},
    {PARAM_BLUE_KEY, "BlueKey", K::kNumber, "", "Blue", "blue-key", I::kVendor, {}, {}, kNeedsColorMatching},
    {PARAM_SATURATION, "Saturation", K::kNumber, "", "Saturation", "", I::kNone, {}, {}, std::nullopt, false},
    {PARAM_DUPLEX, "ZXDuplex", K::kSelection, "Duplex", "2-Sided Printing", "sides", I::kStandard, kDuplexNames,
     kDuplex},
    {PARAM_SKIP_BLANK, "ZXSkipBlank", K::kBoolean, "ZXSkipBlank", "Skip Blank Pages", "zx-skip-blank", I::kVendor,
     {}, kOffOn},
    {PARAM_LANGUAGE, "Language", K::kSelection, "", "Language", "", I::kNone, {}, kLanguages, std::nullopt, false},
    {kOutputBinRow, "OutputBin", K::kSelection, "OutputBin", "Output Tray", "output-bin", I::kStandard,
     kOutputBinNames, kOutputBins},
};
static_assert(std::size(kMap) == kParamCount + 1);

std::optional<bool> ParseBoolean(std::string_view text) {
    for (std::string_view yes : {"true", "yes", "on", "1"}) {
        if (EqualNoCase(text, yes)) return true;
    }
    for (std::string_view no : {"false", "no", "off", "0"}) {
        if (EqualNoCase(text, no)) return false;
    }
    return std::nullopt;
}

}  // namespace

std::span<const SettingEntry> SettingsMap() { return kMap; }

const SettingEntry* SettingForRow(int row) {
    if (row < 0 || row > kOutputBinRow) return nullptr;
    return &kMap[row];
}

const SettingEntry* SettingForName(std::string_view name) {
    for (const SettingEntry& entry : kMap) {
        if (name == entry.rcName || (!entry.ppdOption.empty() && name == entry.ppdOption) ||
            (!entry.ippName.empty() && name == entry.ippName)) {
            return &entry;
        }
        for (std::string_view other : entry.otherNames) {
            if (name == other) return &entry;
        }
    }
    return nullptr;
}

const SettingItem* FindSettingItem(const SettingEntry& entry, std::string_view choice) {
    for (const SettingItem& item : entry.items) {
        if (EqualNoCase(choice, item.rcValue) || EqualNoCase(choice, item.ppdChoice) || EqualNoCase(choice, item.ipp)) {
            return &item;
        }
        for (std::string_view alias : item.aliases) {
            if (EqualNoCase(choice, alias)) return &item;
        }
    }
    if (entry.kind == SettingKind::kBoolean && entry.items.size() == 2) {
        if (auto flag = ParseBoolean(choice)) return &entry.items[*flag ? 1 : 0];
    }
    return nullptr;
}

const SettingItem* ItemForRcValue(const SettingEntry& entry, std::string_view rcValue) {
    for (const SettingItem& item : entry.items) {
        if (item.rcValue == rcValue) return &item;
    }
    return nullptr;
}

bool SettingInactive(const SettingEntry& entry, const RcInfo& info) {
    if (!entry.dependsOn) return false;
    const RcParam& row = info.pParams[entry.dependsOn->row];
    if (row.nIndex < 0 || row.nIndex >= row.nItemCount) return false;
    return entry.dependsOn->inactiveValue == row.ppszValue[row.nIndex];
}
