// The filter's paper tables on arbitrary files: the input is a paper key
// line, the paper info file, ImagingArea and PaperDimension, separated by
// kFileSeparator. The CUPS filter's reader of the same tables and its page
// size helpers get the same files. A record the CUPS filter writes for a
// key must be read back by the filter with its numbers.
#include <cstdlib>
#include <string>

#include "paper-table.h"
#include "fuzz-support.h"
#include "job-settings.h"

namespace {

constexpr const char* kModel = "fuzzmodel";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("ZXDATADIR", ScratchDir::Get().root().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto parts = SplitInput(data, size, 4);
    std::string key(parts[0].substr(0, parts[0].find('\n')));
    key = key.c_str();  // the key is a C string for the readers

    ScratchDir& scratch = ScratchDir::Get();
    const std::string model = kModel;
    const std::string& infoPath = scratch.Write("paperinfo", parts[1]);
    const std::string& areaPath = scratch.Write(model + "/bin/inf/ImagingArea", parts[2]);
    const std::string& dimensionPath = scratch.Write(model + "/bin/inf/PaperDimension", parts[3]);
    (void)areaPath;

    RcInfo info{};
    std::snprintf(info.szPrinterName, sizeof info.szPrinterName, "%s", kModel);
    JobSettings settings;
    (void)ReadPaperInfo(infoPath.c_str(), key.c_str(), settings);
    (void)ReadPaperGeometry(info, key.c_str(), settings);

    PaperTable table;
    if (!ReadPaperTable(dimensionPath, table)) std::abort();
    for (int dpi : {150, 600}) (void)PagePixels(table, key, dpi);
    (void)PwgMediaSize(key);

    // The one-record paper info file of the CUPS filter, read by the filter.
    bool plainKey = !key.empty() && key.size() < 1000 && key.find_first_of(" \t\n\r\v\f") == std::string::npos;
    if (plainKey) {
        const std::string& onePath = scratch.Write("paperinfo-one", FormatPaperInfo(key, 4960, 7016, 600));
        JobSettings one;
        if (ReadPaperInfo(onePath.c_str(), key.c_str(), one) != 0) std::abort();
        if (one.pixelWidth != 4960 || one.pixelHeight != 7016) std::abort();
    }
    return 0;
}
