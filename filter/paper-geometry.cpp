// Page geometry from the three paper tables: the paper info file (pixels of
// the rendered page), ImagingArea and PaperDimension (points, per model).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "job-settings.h"
#include "unique-handle.h"
#include "zxfiletool.h"

namespace {

// Pixel sizes a page can have: every size field of the page is 16 bits.
constexpr int64_t kMinPixels = 1;
constexpr int64_t kMaxPixels = std::numeric_limits<int16_t>::max();
// Digits beyond this value only keep a number out of every range.
constexpr int64_t kNumberCap = int64_t{1} << 40;

// Adds one decimal digit to `value`, which stays at the cap once it got there.
int64_t AddDigit(int64_t value, int digit) {
    return value >= kNumberCap ? kNumberCap : value * 10 + digit;
}

// Reads a decimal integer from `file` the way "%d" does (white space
// skipped, an optional sign, the digits), but without narrowing: a value
// beyond every range is kept as a value beyond every range. Returns false
// when no digit comes.
bool ScanInteger(FILE* file, int64_t& value) {
    int c = std::fgetc(file);
    while (c != EOF && std::isspace(c)) c = std::fgetc(file);
    bool negative = c == '-';
    if (c == '-' || c == '+') c = std::fgetc(file);
    if (c == EOF || !std::isdigit(c)) return false;
    value = 0;
    for (; c != EOF && std::isdigit(c); c = std::fgetc(file)) value = AddDigit(value, c - '0');
    if (c != EOF) std::ungetc(c, file);
    if (negative) value = -value;
    return true;
}

// The same for text: returns the position after the number, or nullptr when
// no digit comes.
const char* ScanInteger(const char* text, int64_t& value) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return nullptr;
    value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) value = AddDigit(value, *text - '0');
    if (negative) value = -value;
    return text;
}

// Reads the key word of a paper file line (at most `width` characters, like
// "%<width>s") and then `count` integers. Returns false when a field does
// not convert.
bool ScanPaperLine(const char* line, int64_t* numbers, int count) {
    char word[256];
    int consumed = 0;
    if (std::sscanf(line, "%255s%n", word, &consumed) != 1) return false;
    const char* rest = line + consumed;
    for (int i = 0; i < count; ++i) {
        rest = ScanInteger(rest, numbers[i]);
        if (rest == nullptr) return false;
    }
    return true;
}

// True when `value` can be stored in a 16-bit field.
bool Fits16(int64_t value) {
    return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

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
        // A record: a word, two integers, then any white space ("%1023s %d %d\n").
        char word[1024];
        int64_t width = 0;
        int64_t height = 0;
        if (std::fscanf(file.get(), "%1023s", word) != 1 || !ScanInteger(file.get(), width) ||
            !ScanInteger(file.get(), height)) {
            return static_cast<int>(PrintError(ERR_PAPERINF_FORMAT, paperKey));
        }
        (void)std::fscanf(file.get(), " ");
        if (MatchesPaperKey(word, paperKey)) {
            // Checked before they are narrowed: a size that no page can have
            // is a format error, not a page of another size.
            if (width < kMinPixels || width > kMaxPixels || height < kMinPixels || height > kMaxPixels) {
                return static_cast<int>(PrintError(ERR_PAPERINF_FORMAT, paperKey));
            }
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
    int64_t areaTop = 0;
    while (ReadLine(line, sizeof line, area.get()) != nullptr) {
        if (!MatchesPaperKey(line, paperKey)) continue;
        // Key, left, top and two more numbers that must be present.
        int64_t numbers[4] = {};
        if (!ScanPaperLine(line, numbers, 4) || !Fits16(numbers[0]) || !Fits16(numbers[1])) {
            return ERR_IMAGING_AREA_FORMAT;
        }
        int64_t left = numbers[0];
        int64_t top = numbers[1];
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
        int64_t numbers[2] = {};
        if (!ScanPaperLine(line, numbers, 2) || !Fits16(numbers[0]) || !Fits16(numbers[1])) {
            return static_cast<int>(PrintError(ERR_PAPER_DIMENSION_FORMAT, paperKey));
        }
        // The imaging area's top must leave a distance that fits too.
        int64_t imagingY = numbers[1] - areaTop;
        if (!Fits16(imagingY)) return ERR_IMAGING_AREA_FORMAT;
        settings.paperWidth = static_cast<int16_t>(numbers[0]);
        settings.paperHeight = static_cast<int16_t>(numbers[1]);
        settings.imagingY = static_cast<int16_t>(imagingY);
        return 0;
    }
    if (!areaFound) return static_cast<int>(PrintError(ERR_PAPER_INFO_NOT_FOUND, paperKey));
    return 0;
}
