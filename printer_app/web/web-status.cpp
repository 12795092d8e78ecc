// A printer's status line on the web pages; see web-status.h.
#include "web/web-status.h"

#include <algorithm>
#include <string_view>

#include "devices/device-status.h"
#include "text-case.h"

namespace {

// The reasons in words, without a full stop: PAPPL's line puts one after
// the last item (its own words end in one, hence "Toner low..").
constexpr struct {
    std::string_view keyword;
    std::string_view words;
} kReasonWords[] = {
    {"other", "See the printer"},
    {"cover-open", "Cover open"},
    {"input-tray-missing", "Paper tray missing"},
    {"marker-supply-empty", "Out of toner"},
    {"marker-supply-low", "Toner low"},
    {"marker-waste-almost-full", "Waste toner almost full"},
    {"marker-waste-full", "Waste toner full"},
    {"media-empty", "Out of paper"},
    {"media-jam", "Paper jam"},
    {"media-low", "Paper low"},
    {"media-needed", "Load paper"},
    {"offline", "Offline"},
    {"spool-area-full", "Spool area full"},
    {"toner-empty", "Out of toner"},
    {"toner-low", "Toner low"},
    {"door-open", "Door open"},
    {"identify-printer-requested", "Identify printer"},
    {"connecting-to-device", "Connecting to the printer"},
};

// Adds `item` unless the line says it already, in capitals or not (a
// printer's "TONER LOW" after "Toner low").
void AddOnce(std::vector<std::string>& items, std::string_view item) {
    auto same = [item](const std::string& other) { return EqualNoCase(other, item); };
    if (std::none_of(items.begin(), items.end(), same)) items.emplace_back(item);
}

}  // namespace

WebStatus WebStatusOf(pappl_printer_t* printer, ipp_pstate_t state, pappl_preason_t reasons) {
    WebStatus status;
    DeviceStatusExtras extras = StatusExtrasFor(papplPrinterGetID(printer));
    status.state = extras.stopped ? IPP_PSTATE_STOPPED : state;
    std::vector<std::string> keywords;
    for (std::string_view keyword : ReasonKeywordList(reasons)) keywords.emplace_back(keyword);
    keywords.insert(keywords.end(), extras.reasons.begin(), extras.reasons.end());
    for (const std::string& keyword : keywords) {
        for (const auto& [known, words] : kReasonWords) {
            if (keyword == known) AddOnce(status.items, words);
        }
    }
    if (!extras.message.empty()) AddOnce(status.items, extras.message);
    return status;
}
