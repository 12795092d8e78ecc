/*
 * Builds the PJL text before and after the raster pages and sends it at the start and end of a
 * job. The header combines the job settings with environment variables, turning numeric codes into
 * PJL words through tables that have a default for unknown codes. BeginJob must come before the
 * first page, since it writes the header and resets the page counters. EndJob sends the last
 * finished page and then the trailer.
 */
#include "pjl-header.h"

#include <cstdlib>
#include <cstring>

#include "printer-output.h"
#include "raster-state.h"

namespace {

// The PJL escape that leaves the current printer language; it opens the header and surrounds the
// end-of-job command in the trailer.
constexpr const char* kUel = "\033%-12345X";

struct CodeWord {
    int16_t code;
    const char* word;
};

// PJL paper names by PageSize inner code; any other code prints as LETTER.
constexpr CodeWord kPaperWords[] = {
    {1, "LETTER"},     {5, "LEGAL"},       {7, "EXECUTIVE"},        {9, "A4"},
    {11, "A5"},        {13, "B5"},         {14, "FOLIO"},           {20, "COM10"},
    {27, "DL"},        {28, "C5"},         {34, "JISB5"},           {35, "B6"},
    {37, "MONARCH"},   {43, "POSTCARD"},   {61, "A5L"},             {69, "JISB6"},
    {70, "A6"},        {73, "JENVCHOU3"},  {74, "A4SHORT"},         {75, "ROC16K"},
    {76, "SIXTEENK184X260"}, {77, "SIXTEENK195X270"}, {78, "MEXICANLEGAL"},
    {79, "INDIALEGAL"}, {91, "ENVYOU4"},   {261, "P3X5"},
};

// PJL media names by MediaType inner code 0..12; others print as REGULAR.
constexpr const char* kMediaWords[] = {"REGULAR", "THIN",     "THICK",    "THICK2", "REGULAR",
                                       "RECYCLED", "BOND",    "ENVELOPES", "ENVTHIN", "ENVTHICK",
                                       "POSTCARD", "LABEL",   "GLOSSY"};

// PJL tray names by InputSlot inner code 0..6; 7 is manual feed, others AUTO.
constexpr const char* kTrayWords[] = {"AUTO", "TRAY1", "TRAY2", "TRAY3", "TRAY4", "TRAY5", "MPTRAY"};
// Lies just past the end of kTrayWords, so it has to be handled before that table is indexed.
constexpr int16_t kManualFeed = 7;

// The table is 13 by 13, so the last index is 13 * 13 - 1.
constexpr int kSpecialRedLast = 168;

// The codes have gaps, so the table is searched, not indexed.
const char* PaperWord(int16_t code) {
    for (const CodeWord& entry : kPaperWords) {
        if (entry.code == code) return entry.word;
    }
    return "LETTER";
}

const char* MediaWord(int16_t code) {
    // The upper bound is the last index of kMediaWords and must change with the table.
    if (code < 0 || code > 12) return "REGULAR";
    return kMediaWords[code];
}

// The line end is part of the result, so callers add none.
const char* OnOff(bool on) { return on ? "ON\n" : "OFF\n"; }

// Nothing is escaped here: a quote or line break in the value would end the string or the command
// early. The values passed in come from CleanEnvValue, which drops both.
void AppendQuoted(std::string& out, const char* command, const std::string& value) {
    out += command;
    out += '"';
    out += value;
    out += "\"\n";
}

// SPECIALRED index from ZXREDVAL: strtol's reading, low 32 bits, clamped.
int SpecialRedIndex(const char* text) {
    // Text without a leading number reads as 0 and selects the first entry.
    long value = std::strtol(text, nullptr, 10);
    // Where long has 64 bits, 4294967301 (2^32 + 5) becomes 5, and 4294967295 becomes -1, which is
    // then raised to 0.
    int32_t index = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
    if (index < 0) return 0;
    if (index > kSpecialRedLast) return kSpecialRedLast;
    return index;
}

void AppendNumber(std::string& out, const char* command, int16_t value) {
    out += command;
    out += std::to_string(value);
    out += '\n';
}

}  // namespace

std::optional<std::string> CleanEnvValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::string cleaned;
    for (const char* p = value; *p != '\0'; ++p) {
        // As a signed char, a byte from 0x80 up would be negative and dropped by the test below;
        // unsigned, the bytes of UTF-8 text pass unchanged.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c < 0x20) continue;
        cleaned += static_cast<char>(c);
    }
    // A value made up only of removed bytes comes back as an empty string, not as nullopt, so its
    // PJL line is still written.
    return cleaned;
}

std::string BuildPjlHeader(const JobSettings& s) {
    std::string out;
    out.reserve(1024);
    out += kUel;
    out += "@PJL \n";

    if (auto password = CleanEnvValue("PASSWORD")) {
        out += "@PJL SET HOLD=STORE\n";
        out += "@PJL SET HOLDTYPE=PRIVATE\n";
        out += "@PJL SET HOLDKEY=" + *password + "\n";
    } else {
        out += "@PJL SET HOLD=OFF\n";
    }
    // Owner and title each fill two commands. The trailer reads TITLE again for the job's end, so
    // the variable must not change during the job if the two names are to match.
    auto owner = CleanEnvValue("OWNER");
    auto title = CleanEnvValue("TITLE");
    if (owner) AppendQuoted(out, "@PJL SET USERNAME=", *owner);
    if (title) AppendQuoted(out, "@PJL SET JOBNAME=", *title);
    if (owner) AppendQuoted(out, "@PJL SET LOGINUSER=", *owner);
    if (title) AppendQuoted(out, "@PJL JOB NAME=", *title);

    const char* red = std::getenv("ZXREDVAL");
    if (red != nullptr && *red != '\0') {
        char line[48];
        // An index of 14 is column 1, row 1: both low bytes are 255 - 8 = 247, and the line ends
        // in 0x00F7F7.
        std::snprintf(line, sizeof line, "@PJL SET SPECIALRED=0x%06X\n",
                      static_cast<unsigned>(SpecialRedEntry(SpecialRedIndex(red))));
        out += line;
    }

    out += "@PJL SET STRINGCODESET=UTF8\n";
    out += "@PJL SET PAPER=";
    out += PaperWord(s.pageSize);
    out += '\n';

    // A code that is neither 2 nor mono still prints in colour, only without COLORADAPT.
    if (s.monoColor == 2) {
        out += "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=ON\n";
    } else if (s.monoColor == kMonoColorMono) {
        out += "@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET COLORADAPT=OFF\n";
    } else {
        out += "@PJL SET RENDERMODE=COLOR\n@PJL SET COLORADAPT=OFF\n";
    }
    out += s.tonerSaveMode != 0 ? "@PJL SET ECONOMODE=ON\n" : "@PJL SET ECONOPRINT=OFF\n";
    out += s.resolution == 2 ? "@PJL SET APTMODE=ON\n" : "@PJL SET APTMODE=OFF\n";
    // Both duplex modes give the same ON; this command does not tell them apart.
    out += (s.duplex == 1 || s.duplex == 2) ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n";
    out += "@PJL SET MEDIATYPE=";
    out += MediaWord(s.mediaType);
    out += '\n';

    if (s.inputSlot == kManualFeed) {
        out += "@PJL SET MANUALFEED=ON\n";
    } else {
        out += "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=";
        // The range test keeps an unknown slot from indexing outside the table; such a slot
        // becomes AUTO.
        out += (s.inputSlot >= 0 && s.inputSlot <= 6) ? kTrayWords[s.inputSlot] : kTrayWords[0];
        out += '\n';
    }

    const char* outputTray = std::getenv("OUTPUTTRAY");
    if (outputTray != nullptr && *outputTray != '\0') {
        // The comparison is exact: "OFF" selects the upper bin, while another value, even "off",
        // gives AUTO. With the variable unset or empty, no output bin line is written.
        if (std::strcmp(outputTray, "OFF") == 0) {
            out += "@PJL SET OUTBIN=UPPER\n@PJL SET FINISH=NONE\n";
        } else {
            out += "@PJL SET OUTBIN=AUTO\n";
        }
    }

    // Both switches are written in either state, and at most one is ON, because they test the same
    // setting for 1 and for 2.
    out += "@PJL SET LESSPAPERCURL=";
    out += OnOff(s.improveOutput == 1);
    out += "@PJL SET FIXINTENSITYUP=";
    out += OnOff(s.improveOutput == 2);

    switch (s.colorMatching) {
        case 3: out += "@PJL SET COLORMODE=AUTO\n"; break;
        case 2: out += "@PJL SET COLORMODE=VIVID\n"; break;
        case 1: out += "@PJL SET COLORMODE=NORMAL\n"; break;
        default: out += "@PJL SET COLORMODE=NONE\n"; break;
    }
    // In AUTO colour mode the manual adjustments are left out altogether.
    if (s.colorMatching != 3) {
        out += s.gray != 0 ? "@PJL SET IMPROVEGRAY=ON\n" : "@PJL SET IMPROVEGRAY=OFF\n";
        out += s.enhanceBlkPrt != 0 ? "@PJL SET UCRGCRFORIMAGE=ON\n" : "@PJL SET UCRGCRFORIMAGE=OFF\n";
        AppendNumber(out, "@PJL SET BRIGHTNESS=", s.brightness);
        AppendNumber(out, "@PJL SET CONTRAST=", s.contrast);
        AppendNumber(out, "@PJL SET DENSITYRED=", s.redKey);
        AppendNumber(out, "@PJL SET DENSITYGREEN=", s.greenKey);
        AppendNumber(out, "@PJL SET DENSITYBLUE=", s.blueKey);
    }
    out += "@PJL SET FIDELITY=TRUE\n";
    // This must stay the last line: what follows it is taken as raster data, so new SET commands
    // belong above.
    out += "@PJL ENTER LANGUAGE=PWGRASTER\n";
    return out;
}

std::string BuildPjlTrailer() {
    // The first escape ends the raster language, so that the end-of-job command is read as PJL
    // again.
    std::string out = kUel;
    if (auto title = CleanEnvValue("TITLE")) AppendQuoted(out, "@PJL EOJ NAME=", *title);
    out += kUel;
    out += '\n';
    return out;
}

int16_t BeginJob(const JobSettings& settings, RasterState& state) {
    std::string header = BuildPjlHeader(settings);
    (void)WriteToPrinter(header.data(), header.size());
    // With the page count back at 0, the next BeginPage gets number 1, the page that carries the
    // sync word. The spool record must already exist here.
    ResetSpoolCounters(state);
    return 0;
}

int16_t EndJob(RasterState& state) {
    // Only whole pages reach the printer: a page still being written is dropped.
    DiscardOpenPage(state);
    // Output runs one page behind, so the last finished page is still waiting here and has to go
    // out before the trailer.
    if (state.spool != nullptr && state.spool->current) {
        state.spool->current->SendAndRemove();
        state.spool->current.reset();
    }
    std::string trailer = BuildPjlTrailer();
    (void)WriteToPrinter(trailer.data(), trailer.size());
    return 0;
}
