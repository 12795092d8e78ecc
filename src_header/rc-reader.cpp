// The rc file reader, the line routines it shares with the other readers,
// and access to the rows of the table.

// Contract checks stay on in every build.
#undef NDEBUG
#include "zxfiletool.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "unique-handle.h"

char* ReadLine(char* buffer, int size, FILE* file) {
    if (std::fgets(buffer, size, file) == nullptr) return nullptr;
    if (char* newline = std::strchr(buffer, '\n')) *newline = '\0';
    return buffer;
}

char* RemoveBlanks(char* line) {
    char* out = line;
    for (const char* in = line; *in != '\0'; ++in) {
        if (*in != ' ' && *in != '\t') *out++ = *in;
    }
    *out = '\0';
    return line;
}

long ParseDecimal(const char* text) {
    return std::strtol(text, nullptr, 10);
}

int SplitParamLine(std::string_view line, std::string& value, const RcInfo& info) {
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return -2;
    value.assign(line.substr(equals + 1));
    std::string_view name = line.substr(0, equals);
    for (int id = 0; id < info.nParamCount; ++id) {
        if (name == info.pParams[id].pszName) return id;
    }
    return -1;
}

int GetParamIdByOption(std::string_view word, const RcInfo& info) {
    for (int id = 0; id < info.nParamCount; ++id) {
        const char* option = info.pParams[id].pszOption;
        if (option != nullptr && word == option) return id;
    }
    return -1;
}

int SetNumericalParam(int id, const char* text, RcInfo* pRcInfo, int check) {
    assert(pRcInfo);
    RcParam* pParam = &pRcInfo->pParams[id];
    long number = ParseDecimal(text);
    int result = 0;
    if (check == 0) {
        // Checked before it is narrowed: a number that does not fit the
        // 16-bit value is refused like one outside the row's range, instead
        // of being stored as another number.
        if (number >= std::numeric_limits<int16_t>::min() && number <= std::numeric_limits<int16_t>::max()) {
            pParam->nValue = static_cast<int16_t>(number);
        } else {
            result = -3;
        }
    } else if (number >= pParam->nMin && number <= pParam->nMax) {
        // A number beyond 32 bits can never lie inside 16-bit bounds, so the
        // comparison on the full value is the 32-bit comparison wherever it
        // matters and refuses the rest.
        pParam->nValue = static_cast<int16_t>(number);
    } else {
        result = -3;
    }
    DebugTrace("SetNumericalParam: check(%d) index(%d) val(%ld) min(%d) max(%d) nResult(%d)\n", check,
               id, number, pParam->nMin, pParam->nMax, result);
    return result;
}

int SetSelectParam(int id, const char* text, RcInfo* pRcInfo, int check) {
    assert(pRcInfo);
    RcParam* pParam = &pRcInfo->pParams[id];
    if (pParam->nItemCount <= 0) return -1;
    for (int i = 0; i < pParam->nItemCount; ++i) {
        if (std::strcmp(pParam->ppszValue[i], text) != 0) continue;
        if (check == 0 || pParam->nAllowed[i] == 1) {
            pParam->nIndex = static_cast<int16_t>(i);
            return 0;
        }
        pParam->nIndex = -1;
        return -2;
    }
    return -1;
}

int GetPjpInnerValue(int id, const RcInfo* pRcInfo) {
    assert(pRcInfo);
    const RcParam* pParam = &pRcInfo->pParams[id];
    if (pParam->nIndex < 0) DebugTrace("ID(%d) index(%d)\n", id, pParam->nIndex);
    assert(pParam->nIndex >= 0);
    return pParam->pnInnerCode[pParam->nIndex];
}

const char* FindCurrentValueText(const char* name, const RcInfo* pRcInfo) {
    assert(pRcInfo);
    for (int id = 0; id < pRcInfo->nParamCount && id < kParamCount; ++id) {
        const RcParam& row = pRcInfo->pParams[id];
        if (std::strcmp(row.pszName, name) != 0) continue;
        // A numeric row, or a row left without a current item, has no value text.
        if (row.nItemCount <= 0 || row.nIndex < 0 || row.nIndex >= row.nItemCount) return nullptr;
        return row.ppszValue[row.nIndex];
    }
    return nullptr;
}

namespace {

// Takes the printer name from a header line that begins with '['. Returns
// false when the header carries no name ("[" or "[]") or a name that does not
// fit szPrinterName.
bool ReadSectionName(std::string_view line, RcInfo* pRcInfo) {
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(']'));
    if (name.empty() || name.size() > static_cast<std::size_t>(kPrinterNameMax)) return false;
    std::memcpy(pRcInfo->szPrinterName, name.data(), name.size());
    pRcInfo->szPrinterName[name.size()] = '\0';
    return true;
}

}  // namespace

int LoadRcFile(const char* path, RcInfo* pRcInfo) {
    assert(pRcInfo);
    UniqueFile file(std::fopen(path, "r"));
    if (!file) return static_cast<int>(PrintError(ERR_OPEN_FILE, path));

    bool headerSeen = false;
    char line[kLineSize];
    std::string value;
    while (ReadLine(line, sizeof line, file.get()) != nullptr) {
        RemoveBlanks(line);
        if (line[0] == '\0' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (headerSeen || !ReadSectionName(line, pRcInfo)) {
                return static_cast<int>(PrintError(ERR_INVALID_PRINTER_NAME));
            }
            headerSeen = true;
            continue;
        }
        if (!headerSeen) return static_cast<int>(PrintError(ERR_INVALID_PRINTER_NAME));

        int id = SplitParamLine(line, value, *pRcInfo);
        if (id < 0 || id > PARAM_LANGUAGE) continue;
        if (RowInSet(kRcSelectionRows, id)) {
            (void)SetSelectParam(id, value.c_str(), pRcInfo, 0);
        } else if (RowInSet(kNumericRows, id)) {
            (void)SetNumericalParam(id, value.c_str(), pRcInfo, 0);
        }
    }
    return 0;
}
