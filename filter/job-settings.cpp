// Turns the rc file and the paper tables into the job's JobSettings.
#include "job-settings.h"

#include <cstring>

#include "zxfiletool.h"

namespace {

int16_t InnerCode(const RcInfo& info, int id) {
    return static_cast<int16_t>(GetPjpInnerValue(id, &info));
}

// Numeric rows carry their number in `nValue` and skip the inner-code lookup. `id` indexes
// `pParams` directly, so it must be one of its rows.
int16_t Value(const RcInfo& info, int id) { return info.pParams[id].nValue; }

// The printer name names a directory under the data root: it must not be
// able to leave it.
bool IsUsablePrinterName(const char* name) {
    // Only a slash or the exact names "." and ".." are refused; a name such as "a..b" stays a
    // single directory entry and passes.
    return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

}  // namespace

// Needs `rcPath` and `paperInfoPath` set beforehand. The rc data stays in the global `g_RcInfo`.
int LoadJobSettings(JobSettings& settings) {
    int result = LoadRcFile(settings.rcPath, &g_RcInfo);
    if (result != 0) return result;
    // Checked before FillJobSettings, which opens the model's paper files.
    if (!IsUsablePrinterName(g_RcInfo.szPrinterName)) {
        return static_cast<int>(PrintError(ERR_INVALID_PRINTER_NAME));
    }
    return FillJobSettings(g_RcInfo, settings);
}

// On a nonzero return `settings` is partly filled: the selection rows are set, but `bytesPerLine`
// is not.
int FillJobSettings(const RcInfo& info, JobSettings& settings) {
    settings.mediaType = InnerCode(info, PARAM_MEDIA_TYPE);
    settings.resolution = InnerCode(info, PARAM_RESOLUTION);
    settings.pageSize = InnerCode(info, PARAM_PAGE_SIZE);
    settings.inputSlot = InnerCode(info, PARAM_INPUT_SLOT);
    settings.copies = Value(info, PARAM_COPIES);
    settings.monoColor = InnerCode(info, PARAM_MONO_COLOR);
    settings.collate = InnerCode(info, PARAM_COLLATE);
    settings.colorMatching = InnerCode(info, PARAM_COLOR_MATCHING);
    settings.enhanceBlkPrt = InnerCode(info, PARAM_ENHANCE_BLK_PRT);
    settings.improveOutput = InnerCode(info, PARAM_IMPROVE_OUTPUT);
    settings.brightness = Value(info, PARAM_BRIGHTNESS);
    settings.contrast = Value(info, PARAM_CONTRAST);
    settings.redKey = Value(info, PARAM_RED_KEY);
    settings.greenKey = Value(info, PARAM_GREEN_KEY);
    settings.blueKey = Value(info, PARAM_BLUE_KEY);
    settings.duplex = InnerCode(info, PARAM_DUPLEX);
    settings.tonerSaveMode = InnerCode(info, PARAM_TONER_SAVE_MODE);
    settings.gray = InnerCode(info, PARAM_GRAY);

    const char* paperKey = FindCurrentValueText("PageSize", &info);
    // A missing PageSize row becomes an empty key, so the readers below never get a null pointer.
    if (paperKey == nullptr) paperKey = "";
    int result = ReadPaperInfo(settings.paperInfoPath, paperKey, settings);
    if (result != 0) return result;
    result = ReadPaperGeometry(info, paperKey, settings);
    if (result != 0) return result;
    // Must follow ReadPaperInfo, which sets `pixelWidth`: 5000 pixels give 15000 bytes.
    settings.bytesPerLine = static_cast<int64_t>(settings.pixelWidth) * 3;
    return 0;
}
