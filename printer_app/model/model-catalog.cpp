// The models the application serves: found under the data root, each read
// once from its function-list, rc and paper files into a ModelInfo that
// lives as long as the process (PAPPL keeps pointers to its strings).
#include "model/model-catalog.h"

#include <pappl/pappl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "model-files.h"
#include "model/model-info.h"
#include "paper-table.h"
#include "zxfiletool.h"

namespace {

// stat follows links, so a link to a regular file counts; a path that does not exist is simply
// false.
bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Hundredths of millimetres of a length in points.
int PointsToHmm(long points) { return static_cast<int>(std::lround(static_cast<double>(points) * 2540.0 / 72.0)); }

std::string Upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for the negative values a plain char can have, hence the step through
    // unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The allowed page sizes with their PWG names: the standard name when
// libcups knows the size (and no other size of the model took it), else a
// self-describing custom name.
void FillMedia(ModelInfo& model, const RcInfo& info, const PaperTable& dimensions) {
    const RcParam& row = info.pParams[PARAM_PAGE_SIZE];
    for (int i = 0; i < row.nItemCount; ++i) {
        if (row.nAllowed[i] != 1) continue;
        auto found = dimensions.find(row.ppszValue[i]);
        // An allowed size without two numbers in the PaperDimension table is left out of the
        // offer.
        if (found == dimensions.end() || found->second.size() < 2) continue;
        // A4 given as 595 x 842 points comes to 20990 x 29704.
        MediaEntry entry{row.ppszValue[i], {}, PointsToHmm(found->second[0]), PointsToHmm(found->second[1])};
        pwg_media_t* pwg = pwgMediaForSize(entry.width, entry.length);
        // Two sizes of one model can be so close that libcups gives both the same standard name.
        // The first in the row keeps it, and the later one gets a custom name.
        bool taken = pwg != nullptr && std::any_of(model.media.begin(), model.media.end(),
                                                    [&](const MediaEntry& m) { return m.pwgName == pwg->pwg; });
        // For a size it does not know libcups makes up a "custom_" name.
        bool known = pwg != nullptr && !std::string_view(pwg->pwg).starts_with("custom_");
        // Accepted within 1 mm a side, and then the standard's exact numbers replace the converted
        // ones: 20990 x 29704 is 10 and 4 off A4's 21000 x 29700.
        if (known && !taken && std::abs(pwg->width - entry.width) <= 100 &&
            std::abs(pwg->length - entry.length) <= 100) {
            entry.pwgName = pwg->pwg;
            entry.width = pwg->width;
            entry.length = pwg->length;
        } else {
            // om_<name>_<width>x<height>mm (other metric), the sizes without
            // trailing zeros.
            auto millimetres = [](int hmm) {
                // 20990 gives 209 and a rest of 90, so "209.9"; 7605 gives "76.05"; 21000 has no
                // rest and gives "210".
                std::string text = std::to_string(hmm / 100);
                if (int rest = hmm % 100; rest != 0) {
                    text += '.' + std::to_string(rest / 10);
                    if (rest % 10 != 0) text += std::to_string(rest % 10);
                }
                return text;
            };
            entry.pwgName = "om_" + IppKeyword(entry.key) + "_" + millimetres(entry.width) + "x" +
                            millimetres(entry.length) + "mm";
        }
        model.media.push_back(std::move(entry));
    }
}

// The widest margins of the allowed page sizes in the ImagingArea table
// (left, bottom, right, top edge in points from the lower left corner).
void FillMargins(ModelInfo& model, const PaperTable& dimensions, const PaperTable& areas) {
    // The margins start at 0 and only grow, so a size without an imaging area adds nothing, and a
    // model with no areas at all gets 0. FillMedia must have run before, as its list is walked
    // here.
    long x = 0, y = 0;
    for (const MediaEntry& entry : model.media) {
        auto area = areas.find(entry.key);
        auto size = dimensions.find(entry.key);
        if (area == areas.end() || size == dimensions.end() || area->second.size() < 4 || size->second.size() < 2) {
            continue;
        }
        const auto& a = area->second;
        // The larger of the left and right margins: on a page 595 points wide with edges at 12 and
        // 580 they are 12 and 15, so x becomes at least 15.
        x = std::max({x, a[0], size->second[0] - a[2]});
        y = std::max({y, a[1], size->second[1] - a[3]});
    }
    // Rounded up so that the margin is never below the table's: 15 points are 529.17 and become
    // 530.
    model.marginX = static_cast<int>(std::ceil(static_cast<double>(x) * 2540.0 / 72.0));
    model.marginY = static_cast<int>(std::ceil(static_cast<double>(y) * 2540.0 / 72.0));
}

// The allowed items of a selection row as IPP keywords (from the settings
// map) and rc values.
void FillList(const RcParam& row, const SettingEntry& entry, std::vector<std::string>& keywords,
              std::vector<std::string>& values) {
    for (int i = 0; i < row.nItemCount; ++i) {
        if (row.nAllowed[i] != 1) continue;
        const SettingItem* item = ItemForRcValue(entry, row.ppszValue[i]);
        // An item the settings map does not know is still offered, under a keyword made from its
        // rc text.
        keywords.push_back(item != nullptr ? std::string(item->ipp) : IppKeyword(row.ppszValue[i]));
        values.emplace_back(row.ppszValue[i]);
    }
}

// The model's own settings that its function-list file lets a job choose:
// the vendor rows of the settings map.
void FillVendor(ModelInfo& model, const RcInfo& info) {
    for (const SettingEntry& entry : SettingsMap()) {
        if (entry.ippKind != IppKind::kVendor || !entry.offered) continue;
        const RcParam& row = info.pParams[entry.row];
        VendorSetting setting;
        // SetVendor reads the row through this pointer, so the map's entries must stay in place
        // for as long as the model lives.
        setting.entry = &entry;
        setting.attribute = entry.ippName;
        if (entry.kind == SettingKind::kNumber) {
            // A range of one number, or an empty one, leaves a job nothing to choose.
            if (row.nMin >= row.nMax) continue;
            setting.kind = VendorKind::Range;
        } else {
            FillList(row, entry, setting.keywords, setting.values);
            // A single allowed value is no choice either. SetVendor counts on this test, as it
            // takes the first keyword without asking whether there is one.
            if (setting.values.size() < 2) continue;
            bool offOn = entry.kind == SettingKind::kBoolean;
            setting.kind = offOn ? VendorKind::Boolean : VendorKind::Keyword;
        }
        // Settings past PAPPL's limit are dropped, in the map's order.
        if (model.vendor.size() < PAPPL_MAX_VENDOR) model.vendor.push_back(std::move(setting));
    }
}

std::unique_ptr<ModelInfo> LoadModelInfo(const std::string& name, std::string& error) {
    std::array<RcParam, kParamCount> rows{};
    RcInfo info{{}, kParamCount, rows.data()};
    if (ModelLoadResult loaded = LoadModelSettings(name, info); !loaded) {
        error = loaded.message;
        return nullptr;
    }
    PaperTable dimensions, areas;
    if (!ReadPaperTable(ModelDataPath(name, "PaperDimension"), dimensions)) {
        error = "Unable to read \"" + ModelDataPath(name, "PaperDimension") + "\"";
        return nullptr;
    }
    (void)ReadPaperTable(ModelDataPath(name, "ImagingArea"), areas);

    auto model = std::make_unique<ModelInfo>();
    model->name = name;
    // ModelForDriver builds the same text to find the model again, so the prefix must be changed
    // in both places.
    model->driverName = "zelnor_" + IppKeyword(name);
    model->description = "Zelnor " + Upper(name);
    model->deviceId = "MFG:Zelnor;MDL:" + Upper(name) + ";CMD:PJL,PWGRaster;";
    FillMedia(*model, info, dimensions);
    // SetMedia falls back on the first size, so a model without sizes must not get through.
    if (model->media.empty()) {
        error = "The model " + name + " allows no page size with a paper dimension";
        return nullptr;
    }
    FillMargins(*model, dimensions, areas);
    FillList(info.pParams[PARAM_INPUT_SLOT], *SettingForRow(PARAM_INPUT_SLOT), model->sources, model->sourceValues);
    FillList(info.pParams[PARAM_MEDIA_TYPE], *SettingForRow(PARAM_MEDIA_TYPE), model->types, model->typeValues);
    if (model->sources.size() > PAPPL_MAX_SOURCE) model->sources.resize(PAPPL_MAX_SOURCE);
    if (model->types.size() > PAPPL_MAX_TYPE) model->types.resize(PAPPL_MAX_TYPE);
    FillVendor(*model, info);
    return model;
}

std::mutex g_ModelsLock;
// Entries are added but never removed, and each model sits behind its own pointer, so the
// addresses given out stay valid as the map grows.
std::map<std::string, std::unique_ptr<ModelInfo>, std::less<>> g_Models;

}  // namespace

std::string IppKeyword(std::string_view text) {
    std::string out;
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (upper(c) && i > 0) {
            char before = text[i - 1];
            bool nextLower = i + 1 < text.size() && lower(text[i + 1]);
            // A hyphen goes before a capital that starts a word: after a small letter or digit
            // (FullColor gives full-color), or where a run of capitals ends (in PWGRaster the R
            // follows G and precedes a, which gives pwg-raster).
            if (lower(before) || digit(before) || (upper(before) && nextLower)) out += '-';
        }
        if (upper(c)) {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (lower(c) || digit(c) || c == '-' || c == '_' || c == '.') {
            out += c;
        } else {
            // A space, or each byte of a non-ASCII character, becomes a hyphen. A capital after it
            // adds no second one: "Plain Paper" gives plain-paper.
            out += '-';
        }
    }
    return out;
}

std::vector<std::string> FindModels() {
    std::vector<std::string> models;
    std::error_code ec;
    // With the error code passed, a data root that cannot be opened gives no entries instead of an
    // exception, and the list is empty.
    for (const auto& entry : std::filesystem::directory_iterator(DataRoot(), ec)) {
        std::string name = entry.path().filename().string();
        if (!IsUsableModelName(name)) continue;
        // The ImagingArea table is not asked for, since LoadModelInfo goes on without it.
        if (IsFile(FuncFilePath(name)) && IsFile(DefaultRcPath(name)) && IsFile(ModelDataPath(name, "paperinfo600")) &&
            IsFile(ModelDataPath(name, "PaperDimension"))) {
            models.push_back(name);
        }
    }
    // Directory order is unspecified. Sorting lets ModelForDriver settle on the same folder each
    // time when two names lead to one driver name.
    std::sort(models.begin(), models.end());
    return models;
}

const ModelInfo* GetModelInfo(const std::string& model, std::string& error) {
    // Held through the load, so two threads asking for one model do not both read its files: the
    // second finds it in the map.
    std::lock_guard lock(g_ModelsLock);
    if (auto found = g_Models.find(model); found != g_Models.end()) return found->second.get();
    std::unique_ptr<ModelInfo> info = LoadModelInfo(model, error);
    // A failure is not remembered; the next call reads the files again.
    if (!info) return nullptr;
    return g_Models.emplace(model, std::move(info)).first->second.get();
}

const ModelInfo* ModelForDriver(std::string_view driverName) {
    for (const std::string& model : FindModels()) {
        // IppKeyword cannot be undone, as it drops case and replaces characters, so each folder
        // name is converted and compared instead.
        if ("zelnor_" + IppKeyword(model) != driverName) continue;
        std::string error;
        // Also nullptr when the model is found but cannot be loaded; the message is not passed on.
        return GetModelInfo(model, error);
    }
    return nullptr;
}

