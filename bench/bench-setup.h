// The benchmark's working tree: pages, a model data tree, rc and paper info
// files, all under one temporary directory that is removed at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A directory created exclusively (mode 0700) and removed with everything
// in it when its owner goes away.
class WorkDir {
public:
    // Creates the directory under `parent`. Check ok() afterwards.
    explicit WorkDir(const std::filesystem::path& parent);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The files the filter runs need, inside a WorkDir.
struct BenchTree {
    std::filesystem::path dataDir;    // ZXDATADIR: <model>/bin/inf/ImagingArea, PaperDimension
    std::filesystem::path tmpDir;     // TMPDIR of the filter (replay files)
    std::filesystem::path paperInfo;  // "A4: WIDTH HEIGHT"
    std::filesystem::path errorLog;   // standard error of the last run
    std::string model;

    // The rc file for a colour mode ("Auto" or "Mono") and a copy count
    // (uncollated when more than one).
    std::filesystem::path RcFile(bool mono, int copies) const;
};

// Writes the model tree (from the model's source data in `modelDir`), four
// rc files (colour and mono, 1 and 3 copies) and the paper info file for
// pages of `width` x `height` pixels. Returns false with `error` set.
bool WriteBenchTree(const std::filesystem::path& root, const std::filesystem::path& modelDir, int width,
                    int height, BenchTree& tree, std::string& error);

// Writes one page of `kind` with the page generator. Returns false with
// `error` set.
bool MakePage(const std::string& makePage, const std::string& kind, int width, int height,
              const std::filesystem::path& pagePath, std::string& error);

// Checks that `pagePath` is a P6 page of `width` x `height` pixels, the size
// the model tree was made for. Returns false with `error` set.
bool CheckPageSize(const std::filesystem::path& pagePath, int width, int height, std::string& error);
