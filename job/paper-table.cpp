// The model's paper tables (PaperDimension, ImagingArea, paper info) and
// PWG media names.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "paper-table.h"
#include "unique-handle.h"
#include "zxfiletool.h"

// Reads text tables of numbers by paper key and turns paper names or table rows into page sizes. A
// row found under its key gives the pixel size at 600 dpi, which is scaled to the wanted
// resolution and can be written out again in the layout the reader takes. Media names are handled
// apart from the tables: their size is parsed from the name itself, in points. Lookups report
// unusable input as nullopt, so callers must check before using a size.
bool ReadPaperTable(const std::string& path, PaperTable& table) {
    UniqueFile file(std::fopen(path.c_str(), "r"));
    if (!file) return false;
    char line[kLineSize];
    while (ReadLine(line, sizeof line, file.get()) != nullptr) {
        std::string_view text = line;
        std::size_t end = text.find_first_of(" \t");
        std::string_view key = text.substr(0, end);
        // The first word must end in a colon with at least one character before it, which passes
        // over comments, titles and indented lines.
        if (key.size() < 2 || key.back() != ':' || key.front() == '#') continue;
        key.remove_suffix(1);
        std::vector<long> numbers;
        std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
        for (;;) {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r')) {
                rest.remove_prefix(1);
            }
            if (rest.empty()) break;
            long number = 0;
            auto [next, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            // The first text that is no number ends the row; numbers before it are kept, so a row
            // may be short or empty.
            if (ec != std::errc()) break;
            numbers.push_back(number);
            rest.remove_prefix(static_cast<std::size_t>(next - rest.data()));
        }
        table.emplace(std::string(key), std::move(numbers));
    }
    return true;
}

// For example, "iso_a4_210x297mm" gives about 595.3 x 841.9 points.
std::optional<std::pair<double, double>> PwgMediaSize(std::string_view name) {
    // "<class>_<name>_<width>x<height><mm|in>"
    std::size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos || name.find('_') == underscore) return std::nullopt;
    std::string_view size = name.substr(underscore + 1);
    double perUnit = 0;
    if (size.ends_with("mm")) {
        perUnit = 72.0 / 25.4;
    } else if (size.ends_with("in")) {
        perUnit = 72.0;
    } else {
        return std::nullopt;
    }
    size.remove_suffix(2);
    std::size_t x = size.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view text) -> std::optional<double> {
        if (text.empty() || text.size() > 16) return std::nullopt;
        std::string copy(text);
        char* end = nullptr;
        double value = std::strtod(copy.c_str(), &end);
        // The whole text must be one number; the negated comparison also turns away NaN.
        if (end != copy.c_str() + copy.size() || !(value > 0) || value > 10000) return std::nullopt;
        return value;
    };
    auto width = number(size.substr(0, x));
    auto height = number(size.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return std::make_pair(*width * perUnit, *height * perUnit);
}

std::optional<std::pair<long, long>> PagePixels(const PaperTable& paperInfo600, std::string_view pageKey,
                                                int dpi) {
    auto found = paperInfo600.find(pageKey);
    if (found == paperInfo600.end() || found->second.size() < 2 || dpi <= 0) return std::nullopt;
    long width = found->second[0];
    long height = found->second[1];
    if (width <= 0 || height <= 0) return std::nullopt;
    if (dpi != 600) {
        // A width of 4961 at 300 dpi is 2480.5, rounded to 2481.
        width = std::lround(static_cast<double>(width) * dpi / 600.0);
        height = std::lround(static_cast<double>(height) * dpi / 600.0);
    }
    // Scaling down can round a tiny size to 0.
    if (width < 1 || height < 1) return std::nullopt;
    return std::make_pair(width, height);
}

std::string FormatPaperInfo(std::string_view pageKey, long width, long height, int dpi) {
    // This title has no colon after its first word, so ReadPaperTable skips it.
    std::string text = "PaperInfo " + std::to_string(dpi) + "dpi pixels WxH\n";
    text += pageKey;
    text += ": " + std::to_string(width) + ' ' + std::to_string(height) + '\n';
    return text;
}
