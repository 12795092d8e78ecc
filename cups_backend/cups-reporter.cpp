// From the printer's status to the scheduler's status lines.
#include "cups-reporter.h"

#include <algorithm>
#include <iterator>

#include "job-pages.h"

namespace zxsocket {

namespace {

using zxpjl::Condition;

// One known toner. The word is compared exactly, capitals included.
struct MarkerColor {
    std::string_view word;   // the printer's name of the toner
    std::string_view color;  // marker-colors
    std::string_view name;   // marker-names
};

constexpr MarkerColor kMarkerColors[] = {
    {"BLACK", "#000000", "Black"},
    {"CYAN", "#00FFFF", "Cyan"},
    {"MAGENTA", "#FF00FF", "Magenta"},
    {"YELLOW", "#FFFF00", "Yellow"},
};

// Puts a comma before each item but the first and adds no spaces, as the lists in the STATE: and
// ATTR: lines need.
std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

// A toner's name for marker-names: its word with only the first letter in
// capitals (toner words are letters, digits and '_').
std::string NameOf(const std::string& word) {
    for (const MarkerColor& known : kMarkerColors) {
        if (word == known.word) return std::string(known.name);
    }
    // A word outside the table keeps its first character and its underscores: "PHOTO_GRAY" becomes
    // "Photo_gray".
    std::string name = word;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    }
    return name;
}

// A toner outside the table still gets an entry, "none", so that marker-colors stays as long as
// the other marker lists.
std::string ColorOf(const std::string& word) {
    for (const MarkerColor& known : kMarkerColors) {
        if (word == known.word) return std::string(known.color);
    }
    return "none";
}

}  // namespace

// Code 0 skips the printer's condition altogether, so such a status can give "offline-report" at
// most. The result is the full list for this status; StatusChanged works out what is new in it.
std::vector<std::string> ReasonsFor(const zxpjl::PrinterStatus& status) {
    std::vector<std::string> reasons;
    if (status.code != 0) {
        switch (status.meaning.condition) {
            case Condition::kMediaEmpty:
                reasons = {"media-empty-error", "media-needed"};
                break;
            case Condition::kMediaNeeded:
                reasons = {"media-needed"};
                break;
            case Condition::kDoorOpen:
                reasons = {"door-open-error"};
                break;
            case Condition::kJam:
                reasons = {"media-jam-error"};
                break;
            case Condition::kTonerLow:
                reasons = {"toner-low-report"};
                break;
            case Condition::kTonerEmpty:
                reasons = {"toner-empty-error"};
                break;
            case Condition::kWasteAlmostFull:
                reasons = {"marker-waste-almost-full-report"};
                break;
            case Condition::kWasteFull:
                reasons = {"marker-waste-full-error"};
                break;
            // These two have no reason keyword of their own, so they show as "other", and only
            // when they hold up printing.
            case Condition::kHardware:
            case Condition::kOther:
                if (status.meaning.stopsPrinting) reasons = {"other"};
                break;
            // A warning sets no reason; StatusChanged still tells it as a WARNING: message.
            case Condition::kReady:
            case Condition::kWarning:
                break;
        }
    }
    // Offline for a reason of its own, not one of the stops above.
    if (!status.online && !status.meaning.stopsPrinting) reasons.push_back("offline-report");
    // "offline-report" is added last but sorts before, say, "toner-low-report", and the header
    // promises a sorted list.
    std::sort(reasons.begin(), reasons.end());
    return reasons;
}

// Builds four lists in step: the entry at one position in each belongs to the same toner. Black at
// 40 percent alone gives marker-colors=#000000 marker-levels=40 marker-names=Black
// marker-types=toner.
std::string MarkerLine(const std::vector<zxpjl::TonerLevel>& toners) {
    if (toners.empty()) return {};
    std::vector<std::string> colors, levels, names, types;
    for (const zxpjl::TonerLevel& toner : toners) {
        colors.push_back(ColorOf(toner.color));
        // A level the printer does not know is -2, IPP's "unknown".
        levels.push_back(std::to_string(toner.percent < 0 ? -2 : toner.percent));
        names.push_back(NameOf(toner.color));
        types.push_back("toner");
    }
    return "ATTR: marker-colors=" + Joined(colors) + " marker-levels=" + Joined(levels) +
           " marker-names=" + Joined(names) + " marker-types=" + Joined(types);
}

// Compares the new status with the one remembered from the last call and says only what differs,
// so the same status reported again writes nothing. The remembered fields may be overwritten only
// after all the comparisons that use them.
void CupsReporter::StatusChanged(const zxpjl::PrinterStatus& status) {
    std::vector<std::string> wanted = ReasonsFor(status);
    std::set<std::string> next(wanted.begin(), wanted.end());
    std::vector<std::string> gone, added;
    // std::set_difference needs both ranges sorted, which the sets ensure. Going from
    // media-empty-error and media-needed to media-needed alone says "STATE: -media-empty-error"
    // and leaves the other reason untouched.
    std::set_difference(printerReasons_.begin(), printerReasons_.end(), next.begin(), next.end(),
                        std::back_inserter(gone));
    std::set_difference(next.begin(), next.end(), printerReasons_.begin(), printerReasons_.end(),
                        std::back_inserter(added));
    // The message goes before the reasons: once a reason shows, its
    // message is there.
    const bool holding = status.code != 0 && (status.meaning.stopsPrinting || !status.online);
    // A change of code, text or online state is enough for a new message. Code 0 has none of its
    // own; what follows a condition then is the backend's last progress message, below.
    if (status.code != 0 && (status.code != code_ || status.display != display_ || status.online != online_)) {
        std::string message = status.display.empty() ? std::string(zxpjl::ConditionName(status.meaning.condition))
                                                     : status.display;
        const bool trouble = status.meaning.stopsPrinting || !status.online ||
                             status.meaning.condition == Condition::kWarning;
        Say(std::string(trouble ? "WARNING: " : "INFO: ") + "Printer: " + message);
        Say("DEBUG: zxsocket: printer status " + std::to_string(status.code) + " (" +
            std::string(zxpjl::ConditionName(status.meaning.condition)) + ")" +
            (status.online ? "" : ", offline"));
    }
    if (!gone.empty()) Say("STATE: -" + Joined(gone));
    if (!added.empty()) Say("STATE: +" + Joined(added));
    // The condition has ended: the queue's message is the backend's again.
    if (holding_ && !holding && !progress_.empty()) Say("INFO: " + progress_);
    // From here on Progress goes by the new state: while this is true its messages go to the log
    // only.
    holding_ = holding;
    printerReasons_ = std::move(next);
    code_ = status.code;
    display_ = status.display;
    online_ = status.online;

    // A status without toners says nothing but empties markers_, so the next toner report is said
    // even if it equals the one before.
    std::string markers = MarkerLine(status.toners);
    if (!markers.empty() && markers != markers_) Say(markers);
    markers_ = markers;
}

// Starts the page count of this connection at zero but leaves pages_ alone, because the total runs
// over all connections. With a base of 4, page 1 of the new part is side 5 of the job.
void CupsReporter::StartPart(long base, std::function<long()> sentHere, std::function<std::string()> pagesText) {
    base_ = base;
    pagesHere_ = 0;
    sentHere_ = std::move(sentHere);
    pagesText_ = std::move(pagesText);
}

// The total may only rise: a count equal to or below the last one is dropped, so sides printed
// again after a reconnection are not counted twice. The first count is always said, even 0.
void CupsReporter::CountPrinted(long sides) {
    if (pages_ && sides <= *pages_) return;
    pages_ = sides;
    Say("PAGE: total " + std::to_string(sides));
}

// `page` counts from the start of this connection's part, not of the job. A page beyond the sides
// sent cannot belong to this part, so it leaves the count as it is, though reported() is true from
// then on. Without a sentHere function there is nothing to check against and the page is accepted.
void CupsReporter::PagePrinted(long page) {
    reported_ = true;
    const long sent = sentHere_ ? sentHere_() : page;
    if (page > sent) {
        Say("DEBUG: zxsocket: the printer reports page " + std::to_string(page) + " printed of the " +
            std::to_string(sent) + " sent; not counted");
        return;
    }
    // A lower page number that comes late does not take the count back. With a base of 4, page 3
    // makes the total 7.
    pagesHere_ = std::max(pagesHere_, page);
    CountPrinted(base_ + pagesHere_);
}

// Settles the count of this part. CheckJobPages weighs the printer's number against the sides sent
// and the pages already reported; when it gives a number, that replaces pagesHere_, otherwise the
// backend's own count stands.
void CupsReporter::JobEnded(std::optional<long> pages) {
    reported_ = true;
    const long sent = sentHere_ ? sentHere_() : pages.value_or(pagesHere_);
    zxpjl::PagesVerdict verdict =
        zxpjl::CheckJobPages(pages, pagesText_ ? pagesText_() : std::to_string(pages.value_or(0)), sent, pagesHere_);
    if (verdict.sides) {
        pagesHere_ = *verdict.sides;
    } else {
        // The backend's own count: the printer's page events, else the
        // sides that went out.
        if (pagesHere_ == 0) pagesHere_ = sent;
        // The number named is for the whole job. With a base of 4, no page events and 6 sides
        // sent, 10 pages are counted.
        Say("WARNING: The printer reported the end of the job with " + verdict.why + "; " +
            std::to_string(base_ + pagesHere_) + " pages are counted");
    }
    CountPrinted(base_ + pagesHere_);
    Say("INFO: The printer has printed the job" +
        (pages_ ? " (" + std::to_string(*pages_) + (*pages_ == 1 ? " page)" : " pages)") : std::string()));
}

// The backend's reasons are kept apart from the printer's, so a new printer status, which replaces
// printerReasons_, cannot clear "connecting-to-device".
void CupsReporter::SetReason(const std::string& reason, bool on) {
    if (on == (ownReasons_.count(reason) != 0)) return;
    if (on) ownReasons_.insert(reason);
    else ownReasons_.erase(reason);
    Say(std::string("STATE: ") + (on ? "+" : "-") + reason);
}

// The message is remembered even when it goes to the log only, since StatusChanged says it again
// as INFO: once the printer's condition ends.
void CupsReporter::Progress(const std::string& message) {
    progress_ = message;
    Say((holding_ ? "DEBUG: zxsocket: " : "INFO: ") + message);
}

// The two sets are merged first, so a reason held in both is named once. Both are empty
// afterwards, and a second call says nothing.
void CupsReporter::ClearAll() {
    std::set<std::string> all = printerReasons_;
    all.insert(ownReasons_.begin(), ownReasons_.end());
    if (!all.empty()) Say("STATE: -" + Joined(std::vector<std::string>(all.begin(), all.end())));
    printerReasons_.clear();
    ownReasons_.clear();
}

}  // namespace zxsocket
