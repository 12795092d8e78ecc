// What a printer of a model offers, taken from the model's files (see
// driver-data.h). Only items the function-list file allows are offered.
#include "model/driver-data.h"

#include <array>
#include <cstring>

#include "log/app-log.h"
#include "model-files.h"
#include "model/model-info.h"
#include "model/printer-icons.h"
#include "model/render-resolution.h"

namespace {

// The rc value of the current item of selection row `id`, or "".
std::string CurrentValue(const RcInfo& info, int id) {
    // An index below 0, or at or past nItemCount, selects nothing, so it is tested before
    // ppszValue is read. With 3 items, index 2 is the last that gives a value.
    const RcParam& row = info.pParams[id];
    return row.nIndex >= 0 && row.nIndex < row.nItemCount ? row.ppszValue[row.nIndex] : "";
}

// Goes by the first item whose text equals `value`. Only a flag of exactly 1 allows it, and a
// value the row does not list counts as not allowed.
bool Allowed(const RcInfo& info, int id, std::string_view value) {
    const RcParam& row = info.pParams[id];
    for (int i = 0; i < row.nItemCount; ++i) {
        if (row.ppszValue[i] == value) return row.nAllowed[i] == 1;
    }
    return false;
}

// PAPPL's values of the settings map's items for `row` that the model
// allows, or'ed, and of its current item.
int AllowedPapplValues(const RcInfo& info, int row) {
    // For rows whose PAPPL values are single bits: Auto (0x01) and colour (0x08) allowed give
    // 0x09, and nothing allowed gives 0. Quality is a plain number, where 4 | 5 would be 5, so it
    // must not go through here. The row needs an entry in the settings map, as SettingForRow's
    // result is dereferenced.
    int values = 0;
    for (const SettingItem& item : SettingForRow(row)->items) {
        if (Allowed(info, row, item.rcValue)) values |= item.pappl;
    }
    return values;
}

// Gives 0 when the rc value has no item in the settings map; callers take that as "no default" and
// put in their own.
int CurrentPapplValue(const RcInfo& info, int row) {
    const SettingItem* item = ItemForRcValue(*SettingForRow(row), CurrentValue(info, row));
    return item != nullptr ? item->pappl : 0;
}

// The map states PAPPL's values by number, so that the job library needs no
// PAPPL header: they must be PAPPL's own.
static_assert(PAPPL_COLOR_MODE_AUTO == 0x0001 && PAPPL_COLOR_MODE_COLOR == 0x0008 &&
              PAPPL_COLOR_MODE_MONOCHROME == 0x0010);
static_assert(PAPPL_SIDES_ONE_SIDED == 0x01 && PAPPL_SIDES_TWO_SIDED_LONG_EDGE == 0x02 &&
              PAPPL_SIDES_TWO_SIDED_SHORT_EDGE == 0x04);
static_assert(IPP_QUALITY_NORMAL == 4 && IPP_QUALITY_HIGH == 5);

void SetColor(pappl_pr_driver_data_t& data, const RcInfo& info) {
    data.color_supported = static_cast<pappl_color_mode_t>(AllowedPapplValues(info, PARAM_MONO_COLOR));
    // With no allowed item known to the map the set would be empty, so the model is offered as
    // colour.
    if (data.color_supported == 0) data.color_supported = PAPPL_COLOR_MODE_COLOR;
    data.color_default = static_cast<pappl_color_mode_t>(CurrentPapplValue(info, PARAM_MONO_COLOR));
    // Replaces a default outside the supported set, and also 0, which shares no bit with it. With
    // 0x09 supported and a default of 0x10 the test gives 0, and automatic (0x01) is taken.
    if ((data.color_supported & data.color_default) == 0) {
        data.color_default = (data.color_supported & PAPPL_COLOR_MODE_AUTO) != 0 ? PAPPL_COLOR_MODE_AUTO
                                                                                 : PAPPL_COLOR_MODE_COLOR;
    }
    data.raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
}

void SetSides(pappl_pr_driver_data_t& data, const RcInfo& info) {
    // One-sided is or'ed in whatever the function-list file says, so the set is never empty and
    // the fallback below is always in it. Long edge alone gives 0x02 | 0x01 = 0x03.
    data.sides_supported =
        static_cast<pappl_sides_t>(AllowedPapplValues(info, PARAM_DUPLEX) | PAPPL_SIDES_ONE_SIDED);
    // zxfilter turns the back sides itself: the pages go to it as they read.
    data.duplex = data.sides_supported == PAPPL_SIDES_ONE_SIDED ? PAPPL_DUPLEX_NONE : PAPPL_DUPLEX_NORMAL;
    data.sides_default = static_cast<pappl_sides_t>(CurrentPapplValue(info, PARAM_DUPLEX));
    if ((data.sides_supported & data.sides_default) == 0) data.sides_default = PAPPL_SIDES_ONE_SIDED;
}

// The output bins zxfilter can select; the printer chooses by default.
void SetBins(pappl_pr_driver_data_t& data) {
    data.num_bin = 0;
    // The entries point straight at the settings map's text, which has to outlive the driver data.
    // Items past PAPPL_MAX_BIN are left out.
    for (const SettingItem& item : SettingForRow(kOutputBinRow)->items) {
        if (data.num_bin < PAPPL_MAX_BIN) data.bin[data.num_bin++] = item.ipp.data();
    }
    // An index into data.bin: whichever bin the settings map lists first is the default, so the
    // order of its items matters.
    data.bin_default = 0;
}

void SetMedia(pappl_pr_driver_data_t& data, const ModelInfo& model, const RcInfo& info) {
    // In hundredths of millimetres; one value serves both opposite edges.
    data.left_right = model.marginX;
    data.bottom_top = model.marginY;
    data.num_media = std::min<int>(static_cast<int>(model.media.size()), PAPPL_MAX_MEDIA);
    // Only pointers are stored: the names belong to `model`, which must live as long as the data.
    // The same holds for the sources and types below.
    for (int i = 0; i < data.num_media; ++i) data.media[i] = model.media[i].pwgName.c_str();
    // LoadModelInfo has already cut the sources to PAPPL_MAX_SOURCE and the types to
    // PAPPL_MAX_TYPE, so no limit is applied here as it is for the sizes.
    data.num_source = static_cast<int>(model.sources.size());
    for (int i = 0; i < data.num_source; ++i) data.source[i] = model.sources[i].c_str();
    data.num_type = static_cast<int>(model.types.size());
    for (int i = 0; i < data.num_type; ++i) data.type[i] = model.types[i].c_str();

    // The rc file's page size, source and type are the default media.
    const MediaEntry* media = &model.media.front();
    // Matched by the rc file's own key, not by the PWG name. When the model does not offer that
    // size, the first one stays the default.
    std::string pageKey = CurrentValue(info, PARAM_PAGE_SIZE);
    for (const MediaEntry& entry : model.media) {
        if (entry.key == pageKey) media = &entry;
    }
    // Zeroed first, because each strncpy below writes at most one byte less than its field and
    // relies on the last byte being 0 already.
    pappl_media_col_t col{};
    col.bottom_margin = col.top_margin = model.marginY;
    col.left_margin = col.right_margin = model.marginX;
    col.size_width = media->width;
    col.size_length = media->length;
    std::strncpy(col.size_name, media->pwgName.c_str(), sizeof col.size_name - 1);
    std::string type = CurrentValue(info, PARAM_MEDIA_TYPE);
    for (std::size_t i = 0; i < model.typeValues.size(); ++i) {
        if (model.typeValues[i] == type) std::strncpy(col.type, model.types[i].c_str(), sizeof col.type - 1);
    }
    // No type matched the rc value, so the first one offered is the default.
    if (col.type[0] == '\0' && !model.types.empty()) std::strncpy(col.type, model.types[0].c_str(), sizeof col.type - 1);
    // Every source is reported as loaded with the default size and type; only the source name
    // differs between the entries.
    for (int i = 0; i < data.num_source; ++i) {
        data.media_ready[i] = col;
        std::strncpy(data.media_ready[i].source, data.source[i], sizeof col.source - 1);
    }
    // Copied while the source is still empty, so that the test further down can tell whether the
    // rc file's slot was found.
    data.media_default = col;
    std::string source = CurrentValue(info, PARAM_INPUT_SLOT);
    for (std::size_t i = 0; i < model.sourceValues.size(); ++i) {
        if (model.sourceValues[i] == source) {
            std::strncpy(data.media_default.source, model.sources[i].c_str(), sizeof col.source - 1);
        }
    }
    if (data.media_default.source[0] == '\0' && data.num_source > 0) {
        std::strncpy(data.media_default.source, data.source[0], sizeof col.source - 1);
    }
}

// The vendor attributes: "<name>-supported" and "<name>-default" from the
// function-list and rc files.
void SetVendor(pappl_pr_driver_data_t& data, const ModelInfo& model, const RcInfo& info, ipp_t* attrs) {
    data.num_vendor = 0;
    for (const VendorSetting& setting : model.vendor) {
        const RcParam& row = info.pParams[setting.entry->row];
        std::string supported = setting.attribute + "-supported";
        std::string fallback = setting.attribute + "-default";
        // Needs no bound check because FillVendor keeps at most PAPPL_MAX_VENDOR settings. The
        // pointer goes into the model's string, whereas the two names above may be locals, as
        // libcups copies attribute names.
        data.vendor[data.num_vendor++] = setting.attribute.c_str();
        switch (setting.kind) {
            case VendorKind::Range:
                // FillVendor drops rows whose nMin is not below nMax, so the range spans at least
                // two numbers.
                ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), row.nMin, row.nMax);
                ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, fallback.c_str(), row.nValue);
                break;
            case VendorKind::Boolean:
                ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
                // Only the exact text ON is true; any other value, or no selection, is false.
                ippAddBoolean(attrs, IPP_TAG_PRINTER, fallback.c_str(), CurrentValue(info, setting.entry->row) == "ON");
                break;
            case VendorKind::Keyword: {
                std::vector<const char*> names;
                // These pointers need to last only for the call below: without a const flag on the
                // tag libcups copies the strings.
                for (const std::string& keyword : setting.keywords) names.push_back(keyword.c_str());
                ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                              static_cast<int>(names.size()), nullptr, names.data());
                std::string current = CurrentValue(info, setting.entry->row);
                // Starting from the first keyword keeps the default among the supported ones when
                // the rc value is not an allowed item. FillList adds keywords and values in pairs,
                // so one index serves both lists.
                std::string keyword = setting.keywords.front();
                for (std::size_t i = 0; i < setting.values.size(); ++i) {
                    if (setting.values[i] == current) keyword = setting.keywords[i];
                }
                ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, fallback.c_str(), nullptr, keyword.c_str());
                break;
            }
        }
    }
}

// Attributes PAPPL leaves to the driver that IPP Everywhere clients expect.
void SetConformanceAttributes(ipp_t* attrs) {
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    // The count 2 passed below must follow the number of entries here.
    static const char* const kOverrides[] = {"document-number", "pages"};
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr, kOverrides);
    // PDF documents are taken, but not ones that need a password (0: none).
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "document-password-supported", 0);
}

}  // namespace

// Reads the model's settings anew into local rows, so nothing kept in `data` may point at them;
// its strings come from `model` and the settings map. Both checks that can fail come before `data`
// or `attrs` is changed, so a false return leaves the two as they were.
bool DescribeModel(pappl_system_t* system, const ModelInfo& model, pappl_pr_driver_data_t& data, ipp_t*& attrs) {
    std::array<RcParam, kParamCount> rows{};
    RcInfo info{{}, kParamCount, rows.data()};
    if (ModelLoadResult loaded = LoadModelSettings(model.name, info); !loaded) {
        LogSystem(system, PAPPL_LOGLEVEL_ERROR, "%s", loaded.message.c_str());
        return false;
    }
    int dpi = RenderDpi();
    if (dpi == 0) {
        LogSystem(system, PAPPL_LOGLEVEL_ERROR, "ZXPRINTER_DPI must be 150, 300 or 600");
        return false;
    }

    // PDF is rendered here; the other formats come as raster rows.
    data.format = "application/pdf";
    std::strncpy(data.make_and_model, model.description.c_str(), sizeof data.make_and_model - 1);
    data.ppm = 20;
    // Stays 0 when neither colour mode is allowed, as for a model that allows only monochrome.
    data.ppm_color = Allowed(info, PARAM_MONO_COLOR, "Auto") || Allowed(info, PARAM_MONO_COLOR, "FullColor") ? 20 : 0;
    data.kind = PAPPL_KIND_DOCUMENT;
    data.orient_default = IPP_ORIENT_PORTRAIT;
    data.identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data.identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data.has_supplies = true;
    data.content_default = PAPPL_CONTENT_AUTO;
    data.scaling_default = PAPPL_SCALING_AUTO;
    // The default quality is derived from the model's resolution row. A value the map does not
    // know gives 0, which is no IPP quality, so normal is taken.
    data.quality_default = static_cast<ipp_quality_t>(CurrentPapplValue(info, PARAM_RESOLUTION));
    if (data.quality_default == 0) data.quality_default = IPP_QUALITY_NORMAL;
    data.num_resolution = 1;
    // The sole resolution offered, whatever the print quality.
    data.x_resolution[0] = data.y_resolution[0] = dpi;
    data.x_default = data.y_default = dpi;
    SetColor(data, info);
    SetSides(data, info);
    SetMedia(data, model, info);
    SetBins(data);
    SetPrinterIcons(data);

    // The ippAdd calls append without looking for an attribute of the same name, so a message
    // handed in must not hold these attributes yet.
    if (attrs == nullptr) attrs = ippNew();
    SetVendor(data, model, info, attrs);
    SetConformanceAttributes(attrs);
    return true;
}
