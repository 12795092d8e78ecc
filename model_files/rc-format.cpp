// The rc file's canonical form: the section header and one line per row in
// table order, as the configuration tool writes it and zxfilter reads it.
// Contract checks stay on in every build.
#undef NDEBUG
#include <cassert>

#include "model-files.h"

std::string FormatRcFile(const RcInfo& info) {
    std::string text = "[";
    text += info.szPrinterName;
    text += "]\n";
    for (int id = 0; id < info.nParamCount && id < kParamCount; ++id) {
        const RcParam* pParam = &info.pParams[id];
        if (RowInSet(kRcSelectionRows, id)) {
            assert(pParam->nIndex >= 0 && pParam->nIndex < pParam->nItemCount);
            text += pParam->pszName;
            text += '=';
            text += pParam->ppszValue[pParam->nIndex];
            text += '\n';
        } else if (RowInSet(kNumericRows, id)) {
            text += pParam->pszName;
            text += '=';
            text += std::to_string(pParam->nValue);
            text += '\n';
        }
    }
    return text;
}
