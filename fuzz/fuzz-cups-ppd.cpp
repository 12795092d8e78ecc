// The CUPS filter's PPD reader on arbitrary files: the model and the
// defaults it finds, each default applied to the bundled model's table as
// the filter does, and the pdftopdf copy hints read from the same bytes.
#include <cstdlib>

#include "cups-filter.h"
#include "job-choices.h"
#include "model-files.h"
#include "fuzz-support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)ModelTable::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& path = ScratchDir::Get().Write("queue.ppd", text);
    PpdSettings settings;
    std::string error = ReadPpdSettings(path, settings);
    if (error.empty() && !IsUsableModelName(settings.model)) std::abort();

    ModelTable::Get().Restore();
    static const PaperTable noSizes;
    JobExtras copies;
    for (const JobOption& option : settings.defaults) {
        if (option.name.empty()) std::abort();
        (void)ApplyJobOption(option, g_RcInfo, copies, noSizes);
    }
    (void)ReadPdfCopyHints(text);
    return 0;
}
