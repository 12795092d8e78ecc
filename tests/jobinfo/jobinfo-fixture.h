// Fixtures for the inspector's tests: jobs made by the real filter from
// small pages, the same jobs decoded by libcups, and a sink that keeps the
// pixels the inspector's own reader decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job-reader.h"
#include "process-runner.h"
#include "raster-decode.h"

// One RGB page for the filter's input.
struct RgbPage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // Solid bands, long identical row runs and noise, seeded by `seed`, so
    // that jobs hold repeats, literals and line repeats of every length.
    static RgbPage Mixed(int width, int height, int seed);
    std::string Ppm() const;
};

// Runs zxfilter in a private model tree.
class JobMaker {
public:
    JobMaker();
    // The job for `pages` (all width x height) with rc `settings` lines and
    // the job title `title` (none when empty). Fails the test unless the
    // filter succeeds.
    std::string Make(const std::vector<RgbPage>& pages, const std::string& settings,
                     const std::string& title = "");
    // The job the filter writes for `pages` when SIGTERM cancels it in the
    // pass of page `cancelIn` (from 1). The pages before it are fed whole and
    // that page all but its last bytes, which the pass then waits for: the
    // signal lands there on every run. Fails the test unless the filter ends
    // with status 0.
    std::string MakeCancelled(const std::vector<RgbPage>& pages, std::size_t cancelIn, const std::string& settings,
                              const std::string& title = "");
    const TempDir& dir() const { return dir_; }

private:
    // Writes the paper info and rc files for `pages` and returns the
    // filter's environment.
    RunOptions Prepare(const std::vector<RgbPage>& pages, const std::string& settings, const std::string& title);
    std::vector<std::string> Arguments() const;

    TempDir dir_;
};

// Decodes the raster pages of `job` with libcups. `trailerSize` is the
// length of the PJL trailer at the end of the job.
std::vector<DecodedPage> DecodeWithLibcups(const std::string& job, std::size_t trailerSize);

// The trailer the filter writes for `title` (none when empty).
std::string TrailerFor(const std::string& title);

// Keeps what the reader hands over: PJL lines, pages with their pixels,
// the cancel padding, trailer lines and totals. Stores at most
// kMaxStoredBytes of pixels.
class CollectSink : public JobSink {
public:
    static constexpr std::size_t kMaxStoredBytes = 16 * 1024 * 1024;

    void PjlLine(std::string_view line) override { pjl.emplace_back(line); }
    void BeginPage(const PageInfo& page) override;
    bool WantsPixels() const override { return wantPixels; }
    void Rows(const uint8_t* row, uint32_t count) override;
    void EndPage(const PageInfo& page) override;
    void CancelPadding(uint64_t offset) override {
        padding = offset;
        pagesBeforePadding = infos.size();
    }
    void AbortPage() override { ++aborts; }
    void TrailerLine(std::string_view line) override { trailer.emplace_back(line); }
    void End(const JobTotals& t) override {
        totals = t;
        ended = true;
    }

    bool wantPixels = true;
    std::vector<std::string> pjl, trailer;
    std::vector<DecodedPage> pages;
    std::vector<PageInfo> infos;
    JobTotals totals;
    std::optional<uint64_t> padding;
    std::size_t pagesBeforePadding = 0;
    bool ended = false;
    int aborts = 0;
    uint64_t rowsSeen = 0;
    std::size_t stored = 0;
};

// Reads `job` from memory with the inspector's reader into `sink`.
JobResult ReadFromMemory(const std::string& job, JobSink& sink);

std::string JobInfoPath();

// Reads a PNG file as 8-bit pixels of its own format (grey or RGB, as
// `grey` expects); empty when it cannot or the format differs.
std::vector<uint8_t> ReadPng(const std::string& path, bool grey, uint32_t& width, uint32_t& height);

// Run options that feed `input` to standard input.
RunOptions WithInput(const std::string& input);
