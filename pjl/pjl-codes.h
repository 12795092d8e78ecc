// What a PJL device status code means for printing. The printer's CODE is
// acted on, never its DISPLAY text, which is localised.
//
//   10xxx          ready and information (10006: toner low, 10008: waste
//                  toner almost full; printing goes on)
//   11xyy, 41xyy   paper mount (11) and paper out (41)
//   40021          door open
//   40022, 42xxx, 44xxx   paper jam
//   40038          toner empty
//   40039          waste toner full (the bottle must be replaced)
//   30xxx, 35xxx   warnings (printing goes on)
//   50xxx          hardware fault (stops printing: it waits for service)
// Any other code stops nothing unless it is in the 40xxx range, where the
// printer waits for an operator: it is reported as "other" with the
// printer's message.
#pragma once

#include <string_view>

namespace zxpjl {

enum class Condition {
    kReady,        // 10xxx other than toner low
    kTonerLow,     // 10006
    kMediaNeeded,  // 11xyy: load paper (size or type)
    kMediaEmpty,   // 41xyy: a tray is out of paper
    kDoorOpen,     // 40021
    kJam,          // 40022, 42xxx, 44xxx
    kTonerEmpty,   // 40038
    kWasteAlmostFull,  // 10008 (printing goes on)
    kWasteFull,    // 40039
    kWarning,      // 30xxx, 35xxx
    kHardware,     // 50xxx (stops printing)
    kOther,        // anything else
};

struct CodeMeaning {
    Condition condition = Condition::kOther;
    bool stopsPrinting = false;  // the printer takes no more pages until it clears
};

// The meaning of `code` (a five-digit number; anything else is kOther and
// stops nothing).
CodeMeaning ClassifyCode(int code);

// A short English name of `condition` for logs ("paper out", "door open").
std::string_view ConditionName(Condition condition);

}  // namespace zxpjl
