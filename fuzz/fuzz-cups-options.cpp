// The CUPS filter's option handling on arbitrary options arguments: the
// pairs as CUPS writes them, each applied to the bundled model's table,
// then the copies argument and the pdftopdf copy hints on the same text.
// Whatever the options, every selection row must keep a current item and
// every number must stay inside its range.
#include <cstdlib>

#include "job-choices.h"
#include "fuzz-support.h"

namespace {

const PaperTable& PaperSizes() {
    static const PaperTable table = [] {
        PaperTable t;
        if (!ReadPaperTable(ModelSourceDir() + "/PaperDimension", t)) std::abort();
        return t;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)ModelTable::Get();
    (void)PaperSizes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ModelTable::Get().Restore();
    JobExtras extras;
    for (const JobOption& option : ParseJobOptions(text)) {
        if (option.name.empty()) std::abort();
        OptionResult result = ApplyJobOption(option, g_RcInfo, extras, PaperSizes());
        // A refusal or an option without effect always says so.
        bool silent = result.effect == OptionEffect::kApplied || result.effect == OptionEffect::kForeign;
        if (silent != result.warning.empty()) std::abort();
    }
    if (extras.outputBin != "Auto" && extras.outputBin != "Upper") std::abort();
    for (int id = 0; id < kParamCount; ++id) {
        const RcParam& row = g_RcInfo.pParams[id];
        if (RowInSet(kRcSelectionRows, id) && (row.nIndex < 0 || row.nIndex >= row.nItemCount)) std::abort();
        if (RowInSet(kNumericRows, id) && (row.nValue < row.nMin || row.nValue > row.nMax)) std::abort();
    }
    if (auto n = ParseCopiesArgument(text); n && *n < 1) std::abort();
    PdfCopyHints hints = ReadPdfCopyHints(text);
    if (hints.copies && *hints.copies < 1) std::abort();
    if (hints.copies) (void)PlanCopies(*hints.copies, hints.collate.value_or(false));
    return 0;
}
