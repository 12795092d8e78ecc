// The function-list file: which items and numeric ranges of the parameter
// table the command line may set.
#include "model-files.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "unique-handle.h"

namespace {

// The header that opens the section of entries.
constexpr std::string_view kSelectionHeader = "[SelectionItem]";

// Converts a range bound like the numeric setter does and clamps it to the
// 16-bit range of nMin and nMax.
int16_t RangeBound(std::string_view text) {
    long number = ParseDecimal(std::string(text).c_str());
    number = std::clamp<long>(number, std::numeric_limits<int16_t>::min(),
                              std::numeric_limits<int16_t>::max());
    return static_cast<int16_t>(number);
}

// Raises the allowed flag of the first item of `row` whose value text equals
// `piece`; an empty piece or one that names no item changes nothing.
void AllowItem(RcParam& row, std::string_view piece) {
    for (int i = 0; i < row.nItemCount; ++i) {
        if (piece == row.ppszValue[i]) {
            row.nAllowed[i] = 1;
            return;
        }
    }
}

// Item list "{a,b,c}": allows each listed item. The last piece ends at the
// first '}' after the last ','; without such a '}' the last piece is dropped.
void EntrySelectItems(RcParam& row, std::string_view value) {
    if (value.empty() || value.front() != '{') return;
    std::string_view rest = value.substr(1);
    for (;;) {
        std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) break;
        AllowItem(row, rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    std::size_t brace = rest.find('}');
    if (brace != std::string_view::npos) AllowItem(row, rest.substr(0, brace));
}

// Range {"a~b"}: sets nMin and nMax to the smaller and the larger bound.
// Entries without the opening brace and quote, the '~' or the closing quote
// change nothing.
void EntrySelectRange(int id, RcParam& row, std::string_view value) {
    DebugTrace("EntrySelectRange: index(%d) param(%.*s)\n", id, static_cast<int>(value.size()),
               value.data());
    bool opening = value.size() >= 2 && value[0] == '{' && value[1] == '"';
    std::size_t tilde = opening ? value.find('~', 2) : std::string_view::npos;
    std::size_t quote = tilde != std::string_view::npos ? value.find('"', tilde + 1) : std::string_view::npos;
    if (!opening || tilde == std::string_view::npos || quote == std::string_view::npos) {
        DebugTrace("EntrySelectRange error: ([0]=%c) (~=%d) (\"=%d)\n", value.size() > 1 ? value[1] : ' ',
                   tilde != std::string_view::npos, quote != std::string_view::npos);
        return;
    }
    std::string_view first = value.substr(2, tilde - 2);
    std::string_view second = value.substr(tilde + 1, quote - tilde - 1);
    DebugTrace("EntrySelectRange: Min(%.*s) Max(%.*s)\n", static_cast<int>(first.size()), first.data(),
               static_cast<int>(second.size()), second.data());
    int16_t a = RangeBound(first);
    int16_t b = RangeBound(second);
    row.nMin = std::min(a, b);
    row.nMax = std::max(a, b);
}

}  // namespace

void ApplyFuncEntry(std::string_view line, RcInfo* pRcInfo) {
    std::string value;
    int id = SplitParamLine(line, value, *pRcInfo);
    if (id < 0) return;
    switch (GetParamType(id, pRcInfo)) {
        case 0:
            EntrySelectItems(pRcInfo->pParams[id], value);
            break;
        case 1:
            EntrySelectRange(id, pRcInfo->pParams[id], value);
            break;
        default:
            break;  // ZXSkipBlank and Language: all their items are allowed already.
    }
}

int LoadFuncFile(const std::string& path, RcInfo* pRcInfo) {
    UniqueFile file(std::fopen(path.c_str(), "r"));
    if (!file) return static_cast<int>(PrintError(ERR_OPEN_FILE, path.c_str()));
    DebugTrace("LoadFuncFile: file(%s)\n", path.c_str());

    bool inSection = false;
    char line[kLineSize];
    while (ReadLine(line, sizeof line, file.get()) != nullptr) {
        RemoveBlanks(line);
        std::string_view text = line;
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inSection = text == kSelectionHeader;
            if (inSection) DebugTrace("Section OK :%s\n", line);
            continue;
        }
        if (inSection) ApplyFuncEntry(text, pRcInfo);
    }
    return 0;
}
