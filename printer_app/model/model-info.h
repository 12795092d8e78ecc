// What the application knows about one model: read once from its files and
// kept for the life of the process, so that the strings PAPPL points to stay.
#pragma once

#include <string>
#include <vector>

#include "settings-map.h"

// One page size a model offers: its rc value, its PWG media name and its
// size in hundredths of millimetres.
struct MediaEntry {
    std::string key;
    std::string pwgName;
    int width = 0;
    int length = 0;
};

// One of the model's own settings offered as a vendor attribute.
enum class VendorKind { Boolean, Keyword, Range };
struct VendorSetting {
    const SettingEntry* entry = nullptr;  // its row of the settings map
    std::string attribute;                // IPP name, e.g. "toner-save-mode"
    VendorKind kind = VendorKind::Keyword;
    std::vector<std::string> keywords;    // allowed items as IPP keywords (Keyword)
    std::vector<std::string> values;      // the rc value text of each keyword
};

struct ModelInfo {
    std::string name;                     // directory name under the data root, e.g. "xy100"
    std::string driverName;               // PAPPL driver name, e.g. "zelnor_xy100"
    std::string description;              // "Zelnor XY100"
    std::string deviceId;                 // IEEE 1284 device ID
    std::vector<MediaEntry> media;        // allowed page sizes with a paper dimension
    std::vector<std::string> sources, sourceValues;  // media-source keywords and InputSlot values
    std::vector<std::string> types, typeValues;      // media-type keywords and MediaType values
    std::vector<VendorSetting> vendor;
    int marginX = 0, marginY = 0;         // hundredths of millimetres
};
