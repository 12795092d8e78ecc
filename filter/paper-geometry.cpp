// Page geometry from the three paper tables: the paper info file (pixels of
// the rendered page), ImagingArea and PaperDimension (points, per model).
#include <cstdio>
#include <cstring>
#include <string>

#include "job-settings.h"
#include "unique-handle.h"
#include "zxfiletool.h"

namespace {

// True when `word` begins with `key` directly followed by ':'.
bool MatchesPaperKey(const char* word, const char* key) {
    std::size_t length = std::strlen(key);
    return std::strncmp(word, key, length) == 0 && word[length] == ':';
}

}  // namespace

int ReadPaperInfo(const char* path, const char* paperKey, JobSettings& settings) {
    UniqueFile file(std::fopen(path, "r"));
    if (!file) return static_cast<int>(PrintError(ERR_OPEN_FILE, path));

    // The first record is four words whose content does not matter.
    bool firstRecord = true;
    while (!std::feof(file.get())) {
        if (firstRecord) {
            char words[4][64];
            if (std::fscanf(file.get(), "%63s %63s %63s %63s\n", words[0], words[1], words[2],
                            words[3]) != 4) {
                return static_cast<int>(PrintError(ERR_PAPERINF_FORMAT, paperKey));
            }
            firstRecord = false;
            continue;
        }
        char word[1024];
        int width = 0;
        int height = 0;
        if (std::fscanf(file.get(), "%1023s %d %d\n", word, &width, &height) != 3) {
            return static_cast<int>(PrintError(ERR_PAPERINF_FORMAT, paperKey));
        }
        if (MatchesPaperKey(word, paperKey)) {
            settings.pixelWidth = static_cast<int16_t>(width);
            settings.pixelHeight = static_cast<int16_t>(height);
            return 0;
        }
    }
    return static_cast<int>(PrintError(ERR_PAPER_INFO_NOT_FOUND, paperKey));
}

int ReadPaperGeometry(const RcInfo& info, const char* paperKey, JobSettings& settings) {
    char line[kLineSize];

    // ImagingArea: key, left edge, top edge (from the bottom), and two more
    // numbers that must be present.
    std::string areaPath = ModelDataPath(info.szPrinterName, "ImagingArea");
    UniqueFile area(std::fopen(areaPath.c_str(), "r"));
    if (!area) return static_cast<int>(PrintError(ERR_OPEN_FILE, areaPath.c_str()));
    bool areaFound = false;
    int areaTop = 0;
    while (ReadLine(line, sizeof line, area.get()) != nullptr) {
        if (!MatchesPaperKey(line, paperKey)) continue;
        char word[256];
        int left = 0, top = 0, third = 0, fourth = 0;
        if (std::sscanf(line, "%255s\t%d\t%d\t%d\t%d\n", word, &left, &top, &third, &fourth) < 5) {
            return ERR_IMAGING_AREA_FORMAT;
        }
        settings.imagingX = static_cast<int16_t>(left);
        areaTop = top;
        areaFound = true;
        break;
    }
    area.reset();

    // PaperDimension: key, paper width and height in points.
    std::string dimensionPath = ModelDataPath(info.szPrinterName, "PaperDimension");
    UniqueFile dimension(std::fopen(dimensionPath.c_str(), "r"));
    if (!dimension) return static_cast<int>(PrintError(ERR_OPEN_FILE, dimensionPath.c_str()));
    while (ReadLine(line, sizeof line, dimension.get()) != nullptr) {
        if (!MatchesPaperKey(line, paperKey)) continue;
        char word[256];
        int width = 0, height = 0;
        if (std::sscanf(line, "%255s\t%d\t%d", word, &width, &height) < 3) {
            return static_cast<int>(PrintError(ERR_PAPER_DIMENSION_FORMAT, paperKey));
        }
        settings.paperWidth = static_cast<int16_t>(width);
        settings.paperHeight = static_cast<int16_t>(height);
        settings.imagingY = static_cast<int16_t>(settings.paperHeight - static_cast<int16_t>(areaTop));
        return 0;
    }
    if (!areaFound) return static_cast<int>(PrintError(ERR_PAPER_INFO_NOT_FOUND, paperKey));
    return 0;
}
