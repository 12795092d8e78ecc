// zxfiletool: the settings library shared by zxfilter and zxprintconf_<model>.
//
// It holds the 22-row parameter table (g_RcInfo), reads rc files into it,
// gives access to its rows, and prints the numbered error messages that both
// programs report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Limits of the table.
inline constexpr int kMaxItems = 30;          // items per selection row
inline constexpr int kPrinterNameSize = 32;   // szPrinterName, terminator included
inline constexpr int kPrinterNameMax = kPrinterNameSize - 1;
inline constexpr int kParamCount = 22;        // rows of the table
inline constexpr int kLineSize = 1024;        // line buffer: 1023 characters + terminator

// One row of the parameter table.
struct RcParam {
    const char* pszName;              // key in rc and function-list files
    const char* pszOption;            // command-line option of the tool; nullptr if none
    int16_t nItemCount;               // items of a selection row, 0 for a numeric row
    const char* const* ppszDisplay;   // display text per item (nullptr for numeric rows)
    const char* const* ppszValue;     // value text per item (nullptr for numeric rows)
    const uint16_t* pnInnerCode;      // printer code per item (nullptr for numeric rows)
    int16_t nAllowed[kMaxItems];      // 1 = item may be chosen from the command line
    int16_t nMax;                     // inclusive bounds of a numeric row
    int16_t nMin;
    int16_t nValue;                   // current value of a numeric row
    int16_t nIndex;                   // current item of a selection row, -1 for none
};

// The printer name and the parameter rows.
struct RcInfo {
    char szPrinterName[kPrinterNameSize];
    int32_t nParamCount;
    RcParam* pParams;
};

// The one table of the program.
extern RcInfo g_RcInfo;

// Row IDs (the position of a row in the table).
enum ParamId : int {
    PARAM_MEDIA_TYPE = 0,
    PARAM_PAGE_SIZE = 1,
    PARAM_INPUT_SLOT = 2,
    PARAM_RESOLUTION = 3,
    PARAM_COPIES = 4,
    PARAM_COLLATE = 5,
    PARAM_REVERSE = 6,
    PARAM_MONO_COLOR = 7,
    PARAM_COLOR_MATCHING = 8,
    PARAM_GRAY = 9,
    PARAM_ENHANCE_BLK_PRT = 10,
    PARAM_TONER_SAVE_MODE = 11,
    PARAM_IMPROVE_OUTPUT = 12,
    PARAM_BRIGHTNESS = 13,
    PARAM_CONTRAST = 14,
    PARAM_RED_KEY = 15,
    PARAM_GREEN_KEY = 16,
    PARAM_BLUE_KEY = 17,
    PARAM_SATURATION = 18,
    PARAM_DUPLEX = 19,
    PARAM_SKIP_BLANK = 20,
    PARAM_LANGUAGE = 21,
};

// Row sets: bit n set means row n belongs to the set. Each operation tests
// rows against its own set.
inline constexpr uint32_t kRcSelectionRows = 0x381FEF;    // rc file read and write
inline constexpr uint32_t kCmdSelectionRows = 0x181FEF;   // tool command line
inline constexpr uint32_t kTypeSelectionRows = 0x81FEF;   // GetParamType result 0
inline constexpr uint32_t kNumericRows = 0x7E010;         // every operation

// True when row `id` belongs to `rowSet`.
constexpr bool RowInSet(uint32_t rowSet, int id) {
    return id >= 0 && id < 32 && ((rowSet >> id) & 1u) != 0;
}

// Puts `info` back into the table's starting state (rows, flags, bounds,
// current items and values, empty printer name). `g_RcInfo` starts this way.
void ResetRcInfo(RcInfo& info);

// The numbered errors of both programs. Codes 13 and 14 are the filter's
// silent codes: PrintError prints nothing for them.
enum ErrorCode : unsigned {
    ERR_NONE = 0,
    ERR_OPEN_FILE = 1,
    ERR_INVALID_OPTION = 2,
    ERR_EXCEPTION = 3,
    ERR_SECTION_NOT_FOUND = 4,
    ERR_INVALID_PRINTER_NAME = 5,
    ERR_PAPERINF_FORMAT = 6,
    ERR_PAPER_INFO_NOT_FOUND = 7,
    ERR_MODEL_NOT_SUPPORTED = 8,
    ERR_MEMORY_ALLOCATION = 9,
    ERR_PRINT_PHASE = 10,
    ERR_PROHIBITED_ITEM = 11,
    ERR_OUT_OF_RANGE = 12,
    ERR_IMAGING_AREA_FORMAT = 13,
    ERR_PAPER_DIMENSION_FORMAT = 14,
};

// Writes the fixed message of `code` to standard error, with `text` where the
// message takes one, and returns `code` unchanged. Codes outside 1..12 print
// nothing.
unsigned PrintError(unsigned code, const char* text = nullptr);

// While it lives, PrintError on this thread appends its messages to `sink`
// instead of writing them to standard error: a front end that reports a
// failure in its own words keeps the library's text and prints it once.
class CapturedErrors {
public:
    explicit CapturedErrors(std::string& sink);
    ~CapturedErrors();
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

private:
    std::string* previous_;
};

// Trace points stay in the code but print nothing. Returns 0.
[[gnu::format(printf, 1, 2)]] inline int DebugTrace(const char* /*format*/, ...) { return 0; }

// Path of the debug log.
inline constexpr const char* kDebugLogPath = "/tmp/zx_lprng_debuglog.txt";

// Opens (creating with mode 0600, never through a symlink) the log file at
// `path` for appending. Returns nullptr when that fails.
FILE* OpenDebugLog(const char* path);

// Appends printf-formatted text to the debug log and flushes it. The log is
// opened once (never through a symlink, created with mode 0600) and kept
// open. Returns the number of characters written, or -1 when the log cannot
// be opened or written; that failure is reported on standard error only.
[[gnu::format(printf, 1, 2)]] int WriteDebugLog(const char* format, ...);

// Reads one line of at most size-1 characters into `buffer` and replaces its
// newline by the terminator. A longer line is cut; the rest comes as the next
// line. Returns `buffer`, or nullptr at the end of the file or on a read error.
char* ReadLine(char* buffer, int size, FILE* file);

// Removes every space and tab from `line` in place and returns it.
char* RemoveBlanks(char* line);

// Splits a setting line at its first '='. Returns -2 when there is none
// (`value` untouched); otherwise stores the text after the '=' in `value` and
// returns the ID of the first row named by the text before it, or -1.
int SplitParamLine(std::string_view line, std::string& value, const RcInfo& info = g_RcInfo);

// Returns the ID of the first row whose option equals `word`, or -1.
int GetParamIdByOption(std::string_view word, const RcInfo& info = g_RcInfo);

// Sets numeric row `id` from `text` (a decimal number as strtol reads it).
// With `check` off the low 16 bits are stored and 0 is returned; with it on
// the number must lie in nMin..nMax (else -3, value unchanged).
int SetNumericalParam(int id, const char* text, RcInfo* pRcInfo, int check);

// Makes the item of selection row `id` whose value text equals `text` the
// current one. Returns 0, -1 when no item has that text (row unchanged), or
// with `check` on -2 when the item is not allowed (the row is then left with
// no current item).
int SetSelectParam(int id, const char* text, RcInfo* pRcInfo, int check);

// Returns the inner code (0..65535) of the current item of selection row
// `id`. The row must have a current item: the program stops otherwise.
int GetPjpInnerValue(int id, const RcInfo* pRcInfo);

// Returns the value text of the current item of the first row named `name`,
// or nullptr when no row has that name or the row has no current item.
const char* FindCurrentValueText(const char* name, const RcInfo* pRcInfo);

// Kind of row `id`: 0 selection, 1 numeric, 2 Language, 3 ZXSkipBlank or no
// such row.
int GetParamType(int id, const RcInfo* pRcInfo);

// Reads the rc file at `path` into the table. Returns 0, ERR_OPEN_FILE or
// ERR_INVALID_PRINTER_NAME, each error already reported.
int LoadRcFile(const char* path, RcInfo* pRcInfo);

// Converts `text` like strtol with base 10 (blanks, sign, digits up to the
// first other character; no digits give 0).
long ParseDecimal(const char* text);

// The root of the model data trees: ZXDATADIR when it is set and not empty,
// else the compiled-in root.
std::string DataRoot();

// "<root>/<model>/bin/inf/<file>".
std::string ModelDataPath(std::string_view model, std::string_view file);

// The model's rc file: "<rc root>/<model>/zx<model>rc" when the build names
// an rc root (ZX_RC_ROOT) and ZXDATADIR is not set, else
// "<root>/<model>/bin/inf/zx<model>rc".
std::string ModelRcPath(std::string_view model);
