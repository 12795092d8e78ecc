// The parameter table: the 22 rows with their items, and their starting state.
// Contract checks stay on in every build.
#undef NDEBUG
#include "zxfiletool.h"

#include <cassert>
#include <cstring>

namespace {

// Items shared by the OFF/ON rows.
constexpr const char* kOffOnValue[] = {"OFF", "ON"};
constexpr uint16_t kOffOnCode[] = {0, 1};

// The value, display and code arrays of a row run in parallel: one nIndex picks the entry from
// each, so an item must be inserted, moved or removed at the same position in all three.
constexpr const char* kMediaValue[] = {"Plain", "Thin", "Thick", "Thicker", "BOND", "Recycled",
                                       "Env", "EnvThin", "EnvThick", "PostCard", "Label", "Glossy"};
constexpr const char* kMediaDisplay[] = {"Plain Paper", "Thin Paper", "Thick Paper", "Thicker Paper",
                                         "Bond Paper", "Recycled Paper", "Envelopes", "Env.Thin",
                                         "Env.Thick", "PostCard", "Label", "Glossy Paper"};
// Codes don't follow item order: BOND at index 4 has code 6, while Recycled at index 5 has code 5.
constexpr uint16_t kMediaCode[] = {0, 1, 2, 3, 6, 5, 7, 8, 9, 10, 11, 12};

// These strings are matched with strcmp against rc file text from which blanks were removed, so a
// value containing a space could never be selected from there.
constexpr const char* kPageValue[] = {
    "A4", "Letter", "Legal", "Executive", "A5", "PRA5Rotated", "A6", "ISOB5", "JISB5",
    "JISB6", "EnvDL", "EnvC5", "Env10", "EnvMonarch", "Zx3x5", "FanFoldGermanLegal",
    "Postcard", "EnvYou4", "EnvChou3", "210x270mm", "195x270mm", "184x260mm", "197x273mm",
    "MexicanLegal", "IndianLegal"};
constexpr const char* kPageDisplay[] = {
    "A4", "Letter", "Legal", "Executive", "A5", "PRA5Rotated", "A6", "ISO B5", "JIS B5",
    "JIS B6", "DL", "C5", "Com-10", "Monarch", "3 x 5", "Folio", "Hagaki", "Envelope #4",
    "Envelope MAX", "270mm Paper", "16K(195x270mm)", "16K(184x260mm)", "16K(197x273mm)",
    "Mexico Legal", "India Legal"};
// Zx3x5, at index 14, has code 261, which needs more than 8 bits.
constexpr uint16_t kPageCode[] = {9,  1,  5,   7,  11, 61, 70, 13, 34, 69, 27, 28, 20,
                                  37, 261, 14, 43, 91, 73, 74, 77, 76, 75, 78, 79};

constexpr const char* kSlotValue[] = {"AutoSelect", "Tray1", "Tray2", "Tray3",
                                      "Tray4", "Tray5", "MPTray", "Manual"};
constexpr const char* kSlotDisplay[] = {"Auto Select", "Tray 1", "Tray 2", "Tray 3",
                                        "Tray 4", "Tray 5", "MP Tray", "Manual"};
constexpr uint16_t kSlotCode[] = {0, 1, 2, 3, 4, 5, 6, 7};

constexpr const char* kResoValue[] = {"Normal", "Fine"};
constexpr uint16_t kResoCode[] = {1, 2};

constexpr const char* kMonoValue[] = {"Auto", "FullColor", "Mono"};
// The codes run against the index: Auto at index 0 gives 2 and Mono at index 2 gives 0.
constexpr uint16_t kMonoCode[] = {2, 1, 0};

constexpr const char* kMatchValue[] = {"Auto", "Normal", "Vivid", "None"};
constexpr uint16_t kMatchCode[] = {3, 1, 2, 0};

constexpr const char* kImproveValue[] = {"OFF", "ZXLessPaperCurl", "ZXFixIntensity"};
constexpr const char* kImproveDisplay[] = {"off", "Reduce Paper Curl", "Improve Toner Fixing"};
constexpr uint16_t kImproveCode[] = {0, 1, 2};

constexpr const char* kDuplexValue[] = {"None", "DuplexTumble", "DuplexNoTumble"};
constexpr const char* kDuplexDisplay[] = {"Off", "Shot-edged binding", "Long-edged binding"};
constexpr uint16_t kDuplexCode[] = {0, 1, 2};

constexpr const char* kLangValue[] = {"us", "canada", "other"};
constexpr const char* kLangDisplay[] = {"LANG_USA", "LANG_CANADA", "LANG_OTHER"};
constexpr uint16_t kLangCode[] = {1, 2, 0};

// Taking the array by reference lets the compiler deduce its length, so nItemCount follows the
// value list when items are added.
template <std::size_t N>
constexpr int16_t Count(const char* const (&)[N]) { return static_cast<int16_t>(N); }

// A selection row whose items all start not allowed.
constexpr RcParam Sel(const char* name, const char* option, int16_t count, const char* const* display,
                      const char* const* value, const uint16_t* code, int16_t index) {
    // The empty braces zero nAllowed, so SetSelectParam with check on answers -2 and drops the
    // current item until a flag is set to 1; with check off the flags are ignored.
    return RcParam{name, option, count, display, value, code, {}, 0, 0, 0, index};
}

// A numeric row.
constexpr RcParam Num(const char* name, const char* option, int16_t value) {
    // Both bounds start at 0, so a checked SetNumericalParam accepts only 0 until they are filled
    // in. The item count of 0 makes SetSelectParam return before it touches the null arrays.
    return RcParam{name, option, 0, nullptr, nullptr, nullptr, {}, 0, 0, value, -1};
}

// A selection row whose items all start allowed (rows 20 and 21).
constexpr RcParam SelAllowed(const char* name, const char* option, int16_t count,
                             const char* const* display, const char* const* value,
                             const uint16_t* code) {
    RcParam row = Sel(name, option, count, display, value, code, 0);
    // The count must not exceed kMaxItems, the size of nAllowed.
    for (int i = 0; i < count; ++i) row.nAllowed[i] = 1;
    return row;
}

// A row's position is its ID, so the order must match ParamId and the bits of the row sets.
// Copies, for example, sits at position 4 and is bit 4 (0x10) of kNumericRows.
constexpr RcParam kInitialRows[kParamCount] = {
    Sel("MediaType", "-md", Count(kMediaValue), kMediaDisplay, kMediaValue, kMediaCode, 0),
    Sel("PageSize", "-pt", Count(kPageValue), kPageDisplay, kPageValue, kPageCode, 0),
    Sel("InputSlot", "-inslot", Count(kSlotValue), kSlotDisplay, kSlotValue, kSlotCode, 0),
    Sel("ZXResolution", "-reso", Count(kResoValue), kResoValue, kResoValue, kResoCode, 1),
    Num("Copies", "-copies", 1),
    Sel("Collate", "-collate", 2, kOffOnValue, kOffOnValue, kOffOnCode, 0),
    Sel("ZXReverse", "-rev", 2, kOffOnValue, kOffOnValue, kOffOnCode, 0),
    Sel("ZXMonoColor", "-corm", Count(kMonoValue), kMonoValue, kMonoValue, kMonoCode, 0),
    Sel("ZXColorMatching", "-cm", Count(kMatchValue), kMatchValue, kMatchValue, kMatchCode, 0),
    Sel("ZXGray", "-gray", 2, kOffOnValue, kOffOnValue, kOffOnCode, 0),
    Sel("ZXEnhanceBlkPrt", "-bp", 2, kOffOnValue, kOffOnValue, kOffOnCode, 0),
    Sel("TonerSaveMode", "-ts", 2, kOffOnValue, kOffOnValue, kOffOnCode, 0),
    Sel("ZXImproveOutput", "-improve", Count(kImproveValue), kImproveDisplay, kImproveValue,
        kImproveCode, 0),
    Num("Brightness", "-brit", 0),
    Num("Contrast", "-cont", 0),
    Num("RedKey", "-red", 0),
    Num("GreenKey", "-green", 0),
    Num("BlueKey", "-blue", 0),
    Num("Saturation", "-satu", 0),
    Sel("ZXDuplex", "-duplex", Count(kDuplexValue), kDuplexDisplay, kDuplexValue, kDuplexCode, 0),
    SelAllowed("ZXSkipBlank", "-sb", 2, kOffOnValue, kOffOnValue, kOffOnCode),
    SelAllowed("Language", nullptr, Count(kLangValue), kLangDisplay, kLangValue, kLangCode),
};

// A display or code array shorter than its value array would be read past its end through nIndex.
// These checks compare lengths only, not the order of entries.
static_assert(sizeof(kPageValue) / sizeof(kPageValue[0]) == 25);
static_assert(sizeof(kPageDisplay) == sizeof(kPageValue));
static_assert(sizeof(kPageCode) / sizeof(kPageCode[0]) == 25);
static_assert(sizeof(kMediaDisplay) == sizeof(kMediaValue));

// The working copy that setters change, while kInitialRows stays intact for resets. An array can't
// be initialized from another array, hence the element-by-element list.
RcParam g_Rows[kParamCount] = {
    kInitialRows[0],  kInitialRows[1],  kInitialRows[2],  kInitialRows[3],  kInitialRows[4],
    kInitialRows[5],  kInitialRows[6],  kInitialRows[7],  kInitialRows[8],  kInitialRows[9],
    kInitialRows[10], kInitialRows[11], kInitialRows[12], kInitialRows[13], kInitialRows[14],
    kInitialRows[15], kInitialRows[16], kInitialRows[17], kInitialRows[18], kInitialRows[19],
    kInitialRows[20], kInitialRows[21]};

}  // namespace

RcInfo g_RcInfo = {{}, kParamCount, g_Rows};

// The caller must have set pParams to null or to an array of at least kParamCount rows, because
// the pointer is tested and then written through.
void ResetRcInfo(RcInfo& info) {
    std::memset(info.szPrinterName, 0, sizeof info.szPrinterName);
    info.nParamCount = kParamCount;
    // Every table that arrives here with a null pointer shares g_Rows, so changing one changes the
    // others.
    if (info.pParams == nullptr) info.pParams = g_Rows;
    // Whole rows are assigned, so permissions and bounds set since the last reset are lost and
    // must be filled in again.
    for (int id = 0; id < kParamCount; ++id) info.pParams[id] = kInitialRows[id];
}

int GetParamType(int id, const RcInfo* pRcInfo) {
    assert(pRcInfo);
    // The row count is checked too, so a table with fewer rows reports 3 for the IDs it lacks.
    if (id < 0 || id >= pRcInfo->nParamCount || id > PARAM_LANGUAGE) return 3;
    // Rows 20 and 21 have items but are outside this set. ID 19 returns 0 here, whereas ID 20
    // matches neither set and falls through to 3.
    if (RowInSet(kTypeSelectionRows, id)) return 0;
    if (RowInSet(kNumericRows, id)) return 1;
    if (id == PARAM_LANGUAGE) return 2;
    return 3;
}
