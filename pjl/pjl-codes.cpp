// The families of PJL device status codes and what each means for printing.
#include "pjl-codes.h"

namespace zxpjl {

CodeMeaning ClassifyCode(int code) {
    // Zero leaves here too: it is what the reply parser stores for an absent or malformed CODE, so
    // such a reply stops nothing.
    if (code < 10000 || code > 99999) return {Condition::kOther, false};
    const int family = code / 1000;  // the first two digits
    // Single codes are tested before their family's answer: 10006 / 1000 is 10 and returns toner
    // low, while 10001 goes on to kReady.
    switch (family) {
        case 10:
            if (code == 10006) return {Condition::kTonerLow, false};
            if (code == 10008) return {Condition::kWasteAlmostFull, false};
            return {Condition::kReady, false};
        case 11:
            return {Condition::kMediaNeeded, true};
        case 41:
            return {Condition::kMediaEmpty, true};
        case 40:
            if (code == 40021) return {Condition::kDoorOpen, true};
            if (code == 40022) return {Condition::kJam, true};
            if (code == 40038) return {Condition::kTonerEmpty, true};
            if (code == 40039) return {Condition::kWasteFull, true};
            // The rest of 40xxx waits for an operator.
            return {Condition::kOther, true};
        case 42:
        case 44:
            return {Condition::kJam, true};
        case 30:
        case 35:
            return {Condition::kWarning, false};
        case 50:
            // A hardware fault takes no pages until it is serviced.
            return {Condition::kHardware, true};
        // An unlisted family such as 20 also gives kOther, but without the stop that 40xxx
        // carries, so a caller must read stopsPrinting and not infer it from the condition.
        default:
            return {Condition::kOther, false};
    }
}

std::string_view ConditionName(Condition condition) {
    switch (condition) {
        case Condition::kReady: return "ready";
        case Condition::kTonerLow: return "toner low";
        case Condition::kMediaNeeded: return "paper needed";
        case Condition::kMediaEmpty: return "paper out";
        case Condition::kDoorOpen: return "door open";
        case Condition::kJam: return "paper jam";
        case Condition::kTonerEmpty: return "toner empty";
        case Condition::kWasteAlmostFull: return "waste toner almost full";
        case Condition::kWasteFull: return "waste toner full";
        case Condition::kWarning: return "warning";
        case Condition::kHardware: return "hardware fault";
        case Condition::kOther: return "other";
    }
    // Reached only by a value that is no enumerator, such as a cast integer. The switch has no
    // default, so a compiler can warn when a new condition lacks a name.
    return "other";
}

}  // namespace zxpjl
