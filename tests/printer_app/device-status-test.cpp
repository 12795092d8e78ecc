// The printer's state reasons for each family of status codes the printer
// can report, and when a report stops the printer: a table of code, online
// flag, job and toners against the reasons and the state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/device-status.h"

namespace {

struct StatusCase {
    int code;
    bool online;
    bool jobActive;
    std::vector<zxpjl::TonerLevel> toners;
    const char* reasons;  // ReasonKeywords of ReasonsForStatus
    bool stopped;
};

const StatusCase kStatusCases[] = {
    {10001, true, false, {}, "", false},
    {10023, true, true, {}, "", false},
    {10006, true, false, {}, "toner-low", false},
    {10008, true, true, {}, "marker-waste-almost-full", false},
    {11101, false, true, {}, "media-needed", true},
    {41213, false, false, {}, "media-empty", false},
    {41213, false, true, {}, "media-empty, media-needed", true},
    {40021, false, false, {}, "door-open", true},
    {40021, false, true, {}, "door-open", true},
    {40022, false, true, {}, "media-jam", true},
    {42001, false, false, {}, "media-jam", true},
    {44103, false, true, {}, "media-jam", true},
    {40038, false, false, {}, "toner-empty", true},
    {40039, false, false, {}, "marker-waste-full", true},
    {30016, true, false, {}, "other", false},
    {50001, false, false, {}, "other", true},
    {40079, false, true, {}, "other", true},
    // Offline by the printer's own word: stopped only for a job it holds.
    {10001, false, false, {}, "offline", false},
    {10001, false, true, {}, "offline", true},
    // The levels tell low and empty toners apart from the code; a level not
    // known is neither.
    {10006, true, false, {{"BLACK", 5}, {"CYAN", 60}}, "toner-low", false},
    {40038, false, false, {{"BLACK", 0}, {"CYAN", 8}}, "toner-empty, toner-low", true},
    {10001, true, false, {{"BLACK", -1}}, "", false},
};

TEST(DeviceStatusTest, EveryCodeFamilyHasItsReasonsAndState) {
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.online ? " online" : " offline") + (c.jobActive ? ", job" : ""));
        zxpjl::PrinterStatus status;
        status.code = c.code;
        status.online = c.online;
        status.meaning = zxpjl::ClassifyCode(c.code);
        status.toners = c.toners;
        EXPECT_EQ(ReasonKeywords(ReasonsForStatus(status, c.jobActive)), c.reasons);
        EXPECT_EQ(StatusStopsPrinter(status, c.jobActive), c.stopped);
    }
}

// door-open and identify-printer-requested come after toner-low in PAPPL's
// bits: they are listed too.
TEST(DeviceStatusTest, EveryBitHasItsKeyword) {
    EXPECT_EQ(ReasonKeywords(static_cast<pappl_preason_t>(PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_MEDIA_JAM |
                                                          PAPPL_PREASON_IDENTIFY_PRINTER_REQUESTED)),
              "media-jam, door-open, identify-printer-requested");
    EXPECT_EQ(ReasonKeywords(PAPPL_PREASON_NONE), "");
}

}  // namespace
