// PNG previews of raster pages, written row by row: PREFIX-001.png, ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "job-reader.h"
#include "preview-shaper.h"

// Name of the preview of page `number`: "<prefix>-001.png" and so on.
std::string PngPageName(const std::string& prefix, uint64_t number);

class PngPages {
public:
    explicit PngPages(std::string prefix);
    ~PngPages();
    PngPages(const PngPages&) = delete;
    PngPages& operator=(const PngPages&) = delete;

    // Creates the file of `page` (8-bit RGB for sRGB, 8-bit grey for sGray)
    // and writes its image header. `maxWidth` (0: none) reduces a wider
    // page; `unturn` turns the image by 180 degrees. Throws OutputError.
    void Begin(const PageInfo& page, uint32_t maxWidth = 0, bool unturn = false);
    // Writes `row` `count` times. Throws OutputError.
    void Rows(const uint8_t* row, uint32_t count);
    // Completes and closes the file. Throws OutputError (the file is removed).
    void End();
    // Removes the file of a page that was begun and not ended.
    void Discard();

private:
    class File;
    std::string prefix_;
    std::unique_ptr<File> file_;
    std::unique_ptr<PreviewShaper> shaper_;
};
