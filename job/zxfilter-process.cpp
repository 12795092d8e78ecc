// zxfilter as every front end starts it; see zxfilter-process.h.
#include "zxfilter-process.h"

#include <unistd.h>

#include <cstdlib>

#include "child-process.h"
#include "paper-table.h"
#include "zxfiletool.h"

#ifndef ZX_ZXFILTER_PATH
#define ZX_ZXFILTER_PATH "/usr/bin/zxfilter"
#endif

std::string ZxfilterProgram() {
    const char* chosen = std::getenv("ZXCUPS_ZXFILTER");
    // An empty ZXCUPS_ZXFILTER counts as unset; any other value is returned without a check that
    // it can be run.
    if (chosen != nullptr && *chosen != '\0') return chosen;
    // The installed program; one installed under another prefix is found
    // through PATH.
    std::string zxfilter = ZX_ZXFILTER_PATH;
    // If PATH has no zxfilter either, the built-in path is returned all the same, so the caller
    // still gets a name to try.
    if (::access(zxfilter.c_str(), X_OK) != 0) {
        if (std::string found = FindProgram("zxfilter"); !found.empty()) zxfilter = found;
    }
    return zxfilter;
}

std::string JobPageGeometry(const std::string& model, const std::string& pageKey, int dpi, PageGeometry& geometry) {
    PaperTable paperInfo;
    std::string path = ModelDataPath(model, "paperinfo600");
    if (!ReadPaperTable(path, paperInfo)) return "Unable to read \"" + path + "\"";
    auto pixels = PagePixels(paperInfo, pageKey, dpi);
    if (!pixels) return "No pixel size for page size " + pageKey + " in \"" + path + "\"";
    geometry.width = pixels->first;
    geometry.height = pixels->second;
    geometry.dpi = dpi;
    // Empty text is the sign to WriteJobFiles to use the model's own file. At 300 dpi, for
    // example, the text is filled in and becomes a file of the job.
    geometry.paperInfoText = dpi == 600 ? std::string() : FormatPaperInfo(pageKey, pixels->first, pixels->second, dpi);
    return {};
}

std::string WriteJobFiles(const std::string& model, const std::string& rcText, const PageGeometry& geometry,
                          const std::string& tmpDir, const std::string& stem, JobFiles& files) {
    std::string error;
    files.rc = WriteTempFile(tmpDir, stem + "rc-", rcText, error);
    if (!files.rc) return error;
    if (geometry.paperInfoText.empty()) {
        files.paperInfoPath = ModelDataPath(model, "paperinfo600");
        return {};
    }
    files.paperInfo = WriteTempFile(tmpDir, stem + "pi-", geometry.paperInfoText, error);
    if (!files.paperInfo) return error;
    // Only the path is copied here; files.paperInfo still owns the file, so `files` must live
    // until zxfilter has read it.
    files.paperInfoPath = files.paperInfo.path();
    return {};
}

std::string CapName(std::string_view name) {
    if (name.size() <= kMaxNameBytes) return std::string(name);
    std::size_t end = kMaxNameBytes;
    // Not inside a UTF-8 sequence: back to the byte that starts one.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

pid_t StartZxfilter(const ZxfilterStart& start, std::string& error, std::atomic<pid_t>* slot) {
    std::vector<std::string> env = CurrentEnvironment();
    SetEnvEntry(env, "OWNER", CapName(start.owner));
    SetEnvEntry(env, "TITLE", CapName(start.title));
    SetEnvEntry(env, "TMPDIR", start.tmpDir);
    if (start.outputTray) {
        SetEnvEntry(env, "OUTPUTTRAY", *start.outputTray);
    } else {
        // The environment starts as a copy of this process's own, so a value inherited from there
        // would otherwise reach zxfilter as if the job had set it.
        RemoveEnvEntry(env, "OUTPUTTRAY");
    }
    if (start.pageLines > 0) {
        SetEnvEntry(env, "ZXFILTER_PAGE_LINES", std::to_string(start.pageLines));
    } else {
        RemoveEnvEntry(env, "ZXFILTER_PAGE_LINES");
    }
    // start.files is dereferenced unchecked, so the caller must set it, after WriteJobFiles has
    // filled it.
    ChildSpec spec{ZxfilterProgram(),
                   {"zxfilter", "-rc", start.files->rc.path(), "-pi", start.files->paperInfoPath},
                   std::move(env),
                   start.stdinFd,
                   start.stdoutFd,
                   start.stderrFd};
    return StartChild(spec, error, slot);
}
