// The printers' device status; see device-status.h.
#include "devices/device-status.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using zxpjl::Condition;

// The reasons this file manages; PAPPL and the rest of the application own
// the others.
constexpr unsigned kManaged = PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED | PAPPL_PREASON_MEDIA_JAM |
                              PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_TONER_LOW | PAPPL_PREASON_TONER_EMPTY |
                              PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL | PAPPL_PREASON_MARKER_WASTE_FULL |
                              PAPPL_PREASON_OTHER | PAPPL_PREASON_OFFLINE;

// A toner level at or below this is low (PAPPL's marker-low-levels).
constexpr int kLowLevel = 10;
// marker-levels of a toner whose level the printer does not know.
constexpr int kLevelUnknown = -2;

// What one printer's reports have left behind. The last status stays while the printer is
// unreachable, so Apply combines the two, and an empty unreachable text is what marks the printer
// as reachable.
struct Entry {
    std::optional<zxpjl::PrinterStatus> status;
    bool jobActive = false;
    std::string unreachable;  // why, while the printer cannot be reached
    bool connecting = false;
    std::vector<zxpjl::TonerLevel> supplied;  // the toners last given to PAPPL
    unsigned applied = 0;                     // the managed reasons last set
};

// One lock guards both maps. It is not recursive, so Apply, which runs with it held, must not call
// a function that takes it.
struct Board {
    std::mutex lock;
    std::map<int, Entry> printers;
    std::map<std::string, std::optional<Clock::time_point>> silentSince;  // by device URI
};

Board& TheBoard() {
    static Board board;
    return board;
}

pappl_supply_color_t ColorOf(const std::string& color) {
    if (color == "BLACK") return PAPPL_SUPPLY_COLOR_BLACK;
    if (color == "CYAN") return PAPPL_SUPPLY_COLOR_CYAN;
    if (color == "MAGENTA") return PAPPL_SUPPLY_COLOR_MAGENTA;
    if (color == "YELLOW") return PAPPL_SUPPLY_COLOR_YELLOW;
    return PAPPL_SUPPLY_COLOR_NO_COLOR;
}

// "Black Toner" for "BLACK".
std::string DescriptionOf(const std::string& color) {
    std::string name = color.empty() ? "Toner" : color;
    for (std::size_t i = 1; i < name.size(); ++i) name[i] = static_cast<char>(std::tolower(name[i]));
    return name + " Toner";
}

}  // namespace

void SetTonerSupplies(pappl_printer_t* printer, const std::vector<zxpjl::TonerLevel>& toners) {
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY] = {};
    int count = 0;
    for (const zxpjl::TonerLevel& toner : toners) {
        if (count == PAPPL_MAX_SUPPLY) break;
        pappl_supply_t& supply = supplies[count++];
        supply.color = ColorOf(toner.color);
        std::string description = DescriptionOf(toner.color);
        // Copies at most one byte less than the field holds; the array began zeroed, so a
        // description cut short still ends in a null.
        std::strncpy(supply.description, description.c_str(), sizeof supply.description - 1);
        supply.is_consumed = true;
        supply.level = toner.percent;
        supply.type = PAPPL_SUPPLY_TYPE_TONER;
    }
    papplPrinterSetSupplies(printer, count, supplies);
}

std::vector<zxpjl::TonerLevel> UnknownToners() {
    return {{"BLACK", -1}, {"CYAN", -1}, {"MAGENTA", -1}, {"YELLOW", -1}};
}

namespace {

// Sets the printer's managed reasons from its entry. The board's lock is held.
void Apply(pappl_printer_t* printer, Entry& entry) {
    unsigned reasons = entry.status ? ReasonsForStatus(*entry.status, entry.jobActive) : 0;
    if (!entry.unreachable.empty()) reasons |= PAPPL_PREASON_OFFLINE;
    entry.applied = reasons;
    // Sets the current reasons and clears the other managed ones in one call: with toner-low alone
    // in reasons, the other nine bits of kManaged are removed. Bits outside kManaged are left
    // alone, so a reason newly returned by ReasonsForStatus must join kManaged, or it would be set
    // here and never cleared.
    papplPrinterSetReasons(printer, static_cast<pappl_preason_t>(reasons),
                           static_cast<pappl_preason_t>(kManaged & ~reasons));
    // A printer that reports no toners keeps the model's, at a level not
    // known.
    if (entry.status && !entry.status->toners.empty() && entry.status->toners != entry.supplied) {
        // Stored as reported, before the unknown levels are rewritten below; storing the rewritten
        // ones would make a report with a level of -1 differ each time and set the supplies again.
        entry.supplied = entry.status->toners;
        // A level the printer reports as UNKNOWN is IPP's "unknown" (-2);
        // the model's toners before any report stay "unavailable" (-1).
        std::vector<zxpjl::TonerLevel> levels = entry.supplied;
        for (zxpjl::TonerLevel& toner : levels) {
            if (toner.percent < 0) toner.percent = kLevelUnknown;
        }
        SetTonerSupplies(printer, levels);
    }
}

// Each row whose bit is set gives its keyword, in the order of the table. A bit without a row
// gives none, so a reason added to kManaged needs one here to appear in ExtrasKeywords.
constexpr struct {
    unsigned bit;
    const char* keyword;
} kReasonKeywords[] = {
    {PAPPL_PREASON_OTHER, "other"},
    {PAPPL_PREASON_COVER_OPEN, "cover-open"},
    {PAPPL_PREASON_INPUT_TRAY_MISSING, "input-tray-missing"},
    {PAPPL_PREASON_MARKER_SUPPLY_EMPTY, "marker-supply-empty"},
    {PAPPL_PREASON_MARKER_SUPPLY_LOW, "marker-supply-low"},
    {PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL, "marker-waste-almost-full"},
    {PAPPL_PREASON_MARKER_WASTE_FULL, "marker-waste-full"},
    {PAPPL_PREASON_MEDIA_EMPTY, "media-empty"},
    {PAPPL_PREASON_MEDIA_JAM, "media-jam"},
    {PAPPL_PREASON_MEDIA_LOW, "media-low"},
    {PAPPL_PREASON_MEDIA_NEEDED, "media-needed"},
    {PAPPL_PREASON_OFFLINE, "offline"},
    {PAPPL_PREASON_SPOOL_AREA_FULL, "spool-area-full"},
    {PAPPL_PREASON_TONER_EMPTY, "toner-empty"},
    {PAPPL_PREASON_TONER_LOW, "toner-low"},
    {PAPPL_PREASON_DOOR_OPEN, "door-open"},
    {PAPPL_PREASON_IDENTIFY_PRINTER_REQUESTED, "identify-printer-requested"},
};

}  // namespace

// The views point at the string literals of the table, so they stay valid after the return.
std::vector<std::string_view> ReasonKeywordList(pappl_preason_t reasons) {
    std::vector<std::string_view> keywords;
    for (const auto& [bit, keyword] : kReasonKeywords) {
        if ((reasons & bit) != 0) keywords.emplace_back(keyword);
    }
    return keywords;
}

std::string ReasonKeywords(pappl_preason_t reasons) {
    std::string text;
    for (std::string_view keyword : ReasonKeywordList(reasons)) {
        if (!text.empty()) text += ", ";
        text += keyword;
    }
    return text;
}

pappl_preason_t ReasonsForStatus(const zxpjl::PrinterStatus& status, bool jobActive) {
    unsigned reasons = 0;
    // There is no default: a Condition without a case here adds no reason of its own. The reasons
    // from the toner levels and from online are added below whichever case ran.
    switch (status.meaning.condition) {
        case Condition::kReady: break;
        case Condition::kTonerLow: reasons |= PAPPL_PREASON_TONER_LOW; break;
        case Condition::kMediaNeeded: reasons |= PAPPL_PREASON_MEDIA_NEEDED; break;
        case Condition::kMediaEmpty:
            reasons |= PAPPL_PREASON_MEDIA_EMPTY;
            // ReportJobDone turns jobActive off and applies the same status again, which takes
            // media-needed away and leaves media-empty.
            if (jobActive) reasons |= PAPPL_PREASON_MEDIA_NEEDED;
            break;
        case Condition::kDoorOpen: reasons |= PAPPL_PREASON_DOOR_OPEN; break;
        case Condition::kJam: reasons |= PAPPL_PREASON_MEDIA_JAM; break;
        case Condition::kTonerEmpty: reasons |= PAPPL_PREASON_TONER_EMPTY; break;
        case Condition::kWasteAlmostFull: reasons |= PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL; break;
        case Condition::kWasteFull: reasons |= PAPPL_PREASON_MARKER_WASTE_FULL; break;
        case Condition::kWarning:
        case Condition::kHardware:
        case Condition::kOther:
            // A code of 0 gives no reason here, in line with StatusStopsPrinter, which does not
            // stop a printer on it.
            if (status.code != 0) reasons |= PAPPL_PREASON_OTHER;
            break;
    }
    // The status code names one condition at a time; the levels tell the
    // toners apart from it.
    for (const zxpjl::TonerLevel& toner : status.toners) {
        // A level of 0 is empty, 1 to 10 is low, 11 and up adds nothing; a negative, unknown level
        // matches neither test. Black at 0 with cyan at 8 sets both bits.
        if (toner.percent == 0) reasons |= PAPPL_PREASON_TONER_EMPTY;
        if (toner.percent > 0 && toner.percent <= kLowLevel) reasons |= PAPPL_PREASON_TONER_LOW;
    }
    // A printer that says it is offline for no condition of its own.
    if (!status.online && !status.meaning.stopsPrinting) reasons |= PAPPL_PREASON_OFFLINE;
    return static_cast<pappl_preason_t>(reasons);
}

// The order of the tests matters: media-empty is settled by jobActive before stopsPrinting is
// looked at, so an empty tray does not stop an idle printer whatever stopsPrinting says.
bool StatusStopsPrinter(const zxpjl::PrinterStatus& status, bool jobActive) {
    if (status.code == 0) return false;
    // Paper out, and offline by the printer's word: for a job that waits.
    if (status.meaning.condition == Condition::kMediaEmpty) return jobActive;
    if (status.meaning.stopsPrinting) return true;
    return jobActive && !status.online;
}

// A status comes from a printer that was reached, so it also ends the unreachable state. The first
// report creates the entry, and from then on StatusExtrasFor gives the printer as known.
void ReportPrinterStatus(pappl_printer_t* printer, const zxpjl::PrinterStatus& status, bool jobActive) {
    Board& board = TheBoard();
    std::lock_guard guard(board.lock);
    Entry& entry = board.printers[papplPrinterGetID(printer)];
    entry.status = status;
    entry.jobActive = jobActive;
    entry.unreachable.clear();
    entry.connecting = false;
    Apply(printer, entry);
}

// The last status is kept, so a jam reported before the connection was lost stays among the
// reasons beside offline.
void ReportUnreachable(pappl_printer_t* printer, const std::string& why, bool connecting) {
    Board& board = TheBoard();
    std::lock_guard guard(board.lock);
    Entry& entry = board.printers[papplPrinterGetID(printer)];
    // An empty text would read as reachable in Apply and StatusExtrasFor, so an empty why is
    // replaced by a general message.
    entry.unreachable = why.empty() ? "The printer cannot be reached" : why;
    entry.connecting = connecting;
    Apply(printer, entry);
}

void ReportReachable(pappl_printer_t* printer) {
    Board& board = TheBoard();
    std::lock_guard guard(board.lock);
    Entry& entry = board.printers[papplPrinterGetID(printer)];
    entry.unreachable.clear();
    entry.connecting = false;
    Apply(printer, entry);
}

void ReportJobDone(pappl_printer_t* printer) {
    Board& board = TheBoard();
    std::lock_guard guard(board.lock);
    auto found = board.printers.find(papplPrinterGetID(printer));
    // Looked up with find, not operator[], so a printer without an entry stays unknown instead of
    // gaining an empty one.
    if (found == board.printers.end()) return;
    found->second.jobActive = false;
    // The unreachable text stays, so offline remains until a later report clears it; with
    // connecting off, StatusExtrasFor no longer gives such a printer as stopped.
    found->second.connecting = false;
    Apply(printer, found->second);
}

DeviceStatusExtras StatusExtrasFor(int printerId) {
    Board& board = TheBoard();
    std::lock_guard guard(board.lock);
    DeviceStatusExtras extras;
    auto found = board.printers.find(printerId);
    if (found == board.printers.end()) return extras;
    const Entry& entry = found->second;
    extras.known = true;
    extras.managed = static_cast<pappl_preason_t>(entry.applied);
    // Being unreachable goes before the last status, which may be out of date: its message and its
    // stop are passed over, though its bits remain in managed.
    if (!entry.unreachable.empty()) {
        extras.reasons.push_back("offline-report");
        if (entry.connecting) extras.reasons.push_back("connecting-to-device");
        extras.message = entry.unreachable;
        // A job that waits for the printer to come back.
        extras.stopped = entry.connecting;
    } else if (entry.status) {
        const zxpjl::PrinterStatus& status = *entry.status;
        extras.stopped = StatusStopsPrinter(status, entry.jobActive);
        // A ready printer has nothing to say, unless it holds a job offline.
        if (status.code != 0 && (status.meaning.condition != Condition::kReady || extras.stopped)) {
            extras.message = !status.display.empty() ? status.display
                                                     : std::string(ConditionName(status.meaning.condition));
        }
    }
    return extras;
}

std::vector<std::string> ExtrasKeywords(const DeviceStatusExtras& extras) {
    std::vector<std::string> keywords;
    for (std::string_view keyword : ReasonKeywordList(extras.managed)) keywords.emplace_back(keyword);
    keywords.insert(keywords.end(), extras.reasons.begin(), extras.reasons.end());
    return keywords;
}

// On for a URI with no silence noted, and again once kSilentRetry has passed: silent at 12:00, it
// is off at 12:09 and on from 12:10. Asking changes nothing, so it then stays on until
// NoteStatusAnswered records how the new try came out.
bool StatusMonitoringOn(const std::string& uri) {
    Board& board = TheBoard();
    std::lock_guard guard(board.lock);
    auto found = board.silentSince.find(uri);
    return found == board.silentSince.end() || !found->second || Clock::now() - *found->second >= kSilentRetry;
}

void NoteStatusAnswered(const std::string& uri, bool answered) {
    Board& board = TheBoard();
    std::lock_guard guard(board.lock);
    if (answered) {
        board.silentSince.erase(uri);
    } else {
        // Each further silence writes a new time, so the ten minutes start over.
        board.silentSince[uri] = Clock::now();
    }
}
