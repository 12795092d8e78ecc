// The filter's settings and page geometry for one job.
#pragma once

#include <cstdint>

class PageInput;

// Filled by ParseCommandLine and LoadJobSettings; read-only afterwards.
struct JobSettings {
    PageInput* input = nullptr;           // where the PPM pages come from
    const char* paperInfoPath = nullptr;  // argument after -pi (not owned)
    const char* rcPath = nullptr;         // argument after -rc (not owned)
    int16_t mediaType = 0;                // inner codes of the selection rows ...
    int16_t resolution = 0;
    int16_t pageSize = 0;
    int16_t paperWidth = 0;               // PaperDimension, in points
    int16_t paperHeight = 0;
    int16_t pixelWidth = 0;               // paper info file: pixels per row
    int16_t pixelHeight = 0;              // rows per page
    int16_t imagingY = 0;                 // paperHeight minus the ImagingArea top
    int16_t imagingX = 0;                 // ImagingArea left
    int64_t bytesPerLine = 0;             // pixelWidth x 3 (RGB)
    int16_t inputSlot = 0;
    int16_t copies = 0;                   // ... and values of the numeric rows
    int16_t monoColor = 0;
    int16_t collate = 0;
    int16_t colorMatching = 0;
    int16_t enhanceBlkPrt = 0;
    int16_t improveOutput = 0;
    int16_t brightness = 0;
    int16_t contrast = 0;
    int16_t redKey = 0;
    int16_t greenKey = 0;
    int16_t blueKey = 0;
    int16_t duplex = 0;
    int16_t tonerSaveMode = 0;
    int16_t gray = 0;
};

// Inner code of ZXMonoColor that selects grey output.
inline constexpr int16_t kMonoColorMono = 0;
// Inner code of ZXDuplex for single-sided printing.
inline constexpr int16_t kDuplexNone = 0;
// Inner code of ZXDuplex for long-edge binding, whose back sides are turned.
inline constexpr int16_t kDuplexNoTumble = 2;

// Loads the rc file and the paper tables into `settings`. Returns 0 or the
// error code (already reported), which becomes the exit status.
[[nodiscard]] int LoadJobSettings(JobSettings& settings);

// Copies the rows of `info` into `settings` and reads the paper geometry.
struct RcInfo;
[[nodiscard]] int FillJobSettings(const RcInfo& info, JobSettings& settings);

// Reads pixelWidth and pixelHeight for the current PageSize from the paper
// info file. Returns 0, 1 (cannot open), 6 (bad format) or 7 (not found).
[[nodiscard]] int ReadPaperInfo(const char* path, const char* paperKey, JobSettings& settings);

// Reads imagingX, imagingY, paperWidth and paperHeight from the model's
// ImagingArea and PaperDimension files. Returns 0, 1, 7, 13 or 14.
[[nodiscard]] int ReadPaperGeometry(const RcInfo& info, const char* paperKey, JobSettings& settings);
