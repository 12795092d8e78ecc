// Applying the command line's option/value pairs to the parameter table.
#include "config-tool.h"

#include <string>

namespace {

// Applies one pair with the checks on. Returns 0, -1 (no such option or
// item), -2 (item not allowed) or -3 (number out of range).
int ApplyPair(std::string_view option, const std::string& value, RcInfo* pRcInfo) {
    int id = GetParamIdByOption(option, *pRcInfo);
    int result = -1;
    if (id >= 0 && id <= PARAM_SKIP_BLANK && RowInSet(kCmdSelectionRows, id)) {
        result = SetSelectParam(id, value.c_str(), pRcInfo, 1);
    } else if (RowInSet(kNumericRows, id)) {
        result = SetNumericalParam(id, value.c_str(), pRcInfo, 1);
    }
    DebugTrace("ApplyCommandParameters: index(%d) nRet(%d)\n", id, result);
    return result;
}

// The ErrorCode a setter result stands for.
ErrorCode SetterError(int result) {
    switch (result) {
        case -2: return ERR_PROHIBITED_ITEM;
        case -3: return ERR_OUT_OF_RANGE;
        default: return ERR_INVALID_OPTION;
    }
}

}  // namespace

int ApplyCommandParameters(const std::vector<std::string_view>& args, RcInfo* pRcInfo) {
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == kRcFileOption) {
            // The rc path was taken at start-up; the pair after it is applied
            // at once, even if it is another "-rcfile".
            if (i + 3 >= args.size()) break;
            i += 2;
        }
        std::string value(args[i + 1]);
        int result = ApplyPair(args[i], value, pRcInfo);
        if (result != 0) {
            std::string text(args[i]);
            text += ' ';
            text += value;
            return static_cast<int>(PrintError(SetterError(result), text.c_str()));
        }
    }
    return 0;
}
