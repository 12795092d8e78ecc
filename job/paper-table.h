// The model's paper tables: PaperDimension and ImagingArea (points) and the
// 600-dpi paper info file (pixels), read as "Key: n n ..." records.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The paper sizes of the model: key -> numbers of its record.
using PaperTable = std::map<std::string, std::vector<long>, std::less<>>;

// Reads a paper table ("Key: n n ..." lines; lines without a key ending in
// ':' and '#' comments are skipped). Returns false when it cannot be opened.
[[nodiscard]] bool ReadPaperTable(const std::string& path, PaperTable& table);

// Size in points of a PWG self-describing media name such as
// "iso_a4_210x297mm" or "na_letter_8.5x11in"; nullopt for other names.
std::optional<std::pair<double, double>> PwgMediaSize(std::string_view name);

// Pixel size of `pageKey` at `dpi`, scaled from the 600 dpi table.
std::optional<std::pair<long, long>> PagePixels(const PaperTable& paperInfo600, std::string_view pageKey, int dpi);

// A paper info file with the one record for `pageKey` at `width` x `height`
// pixels, in the form zxfilter reads.
std::string FormatPaperInfo(std::string_view pageKey, long width, long height, int dpi);
