// Fixtures for the filter's tests: a model tree under ZXDATADIR, rc and
// paper info files, PPM pages, and a reader that splits a job into its PJL
// header, raster pages (decoded with libcups) and trailer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "process-runner.h"
#include "raster-decode.h"

// One RGB page.
struct Page {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3 bytes

    static Page Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b);
    // A page with a different colour in every pixel, seeded by `seed`.
    static Page Pattern(int width, int height, int seed);
    uint8_t* At(int x, int y) { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
    // The page turned by 180 degrees.
    Page Turned() const;
    // The page as the filter's grey rule gives it (one byte per pixel).
    std::vector<uint8_t> Grey() const;
    // The page as a P6 image.
    std::string Ppm() const;
};

// A job split into its three parts.
struct Job {
    std::string header;   // PJL up to and including the ENTER LANGUAGE line
    std::string raster;   // from the sync word to the trailer
    std::string trailer;  // from the first UEL after the raster
    std::vector<DecodedPage> pages;
};

// Splits `out` and decodes its pages with libcups; fails the test when the
// job is not well formed.
Job ParseJob(const std::string& out);

// The PJL header the filter writes for the default settings on A4.
extern const char* const kDefaultHeader;
extern const char* const kPlainTrailer;

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Writes the rc file: a [m1] header followed by `settings` lines.
    void WriteRc(const std::string& settings);
    // Writes the paper info file with one A4 record.
    void WritePaperInfo(int width, int height);
    // Runs the filter on `input` (standard input) with -pi and -rc.
    RunResult Run(const std::string& input, RunOptions options = {});
    // Environment that every run gets: the data root and a private TMPDIR.
    RunOptions Options() const;
    // Names of the files left in the run's TMPDIR.
    std::vector<std::string> TmpFiles() const;
    // True when page files of process `pid` remain in /tmp.
    static bool PageFilesLeft(int pid);

    TempDir dir;
    std::string rcPath, paperInfoPath, tmpDir;
    int width = 6, height = 4;
};

std::string FilterPath();
