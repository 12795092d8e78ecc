// The human labels of the models' own settings on PAPPL's web pages. PAPPL
// labels a vendor attribute, and each of its keywords, by looking the
// attribute name ("toner-save-mode") and "<name>.<keyword>" up in its
// localisation strings; the labels come from the settings map. They are
// English, and are added for each language PAPPL has pages in, so that no
// page shows a bare attribute name.
#include "web/web-labels.h"

#include <set>
#include <string>

#include "model/model-catalog.h"
#include "model/model-info.h"

namespace {

constexpr const char* kLanguages[] = {"en", "de", "es", "fr", "it", "ja"};

// A "key" = "value"; line of a strings file.
void AddString(std::string& data, std::string_view key, std::string_view value) {
    auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    data += quoted(key) + " = " + quoted(value) + ";\n";
}

}  // namespace

void AddVendorLabels(pappl_system_t* system) {
    std::string data;
    std::set<std::string> added;
    for (const std::string& name : FindModels()) {
        std::string error;
        const ModelInfo* model = GetModelInfo(name, error);
        if (model == nullptr) continue;
        for (const VendorSetting& setting : model->vendor) {
            if (added.insert(setting.attribute).second) AddString(data, setting.attribute, setting.entry->label);
            for (std::size_t i = 0; i < setting.keywords.size() && i < setting.values.size(); ++i) {
                const SettingItem* item = ItemForRcValue(*setting.entry, setting.values[i]);
                std::string key = setting.attribute + "." + setting.keywords[i];
                if (item != nullptr && !item->text.empty() && added.insert(key).second) AddString(data, key, item->text);
            }
        }
    }
    if (data.empty()) return;
    // PAPPL keeps the pointers it is given: the text lives as long as the
    // process.
    static std::string labels;
    labels = std::move(data);
    for (const char* language : kLanguages) {
        static std::set<std::string> paths;
        const std::string& path = *paths.insert(std::string("/zx-labels-") + language + ".strings").first;
        papplSystemAddStringsData(system, path.c_str(), language, labels.c_str());
    }
}
