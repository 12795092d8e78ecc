// ClassifyCode over every family of status codes, and their names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pjl-codes.h"

namespace {

using zxpjl::ClassifyCode;
using zxpjl::Condition;

// Runs a table of codes through ClassifyCode, comparing the condition and the stopsPrinting flag
// of each, then checks that ConditionName gives different conditions different texts. The two
// results are checked apart because the condition does not settle the flag: 40000 and 43001 are
// both kOther, yet only the first stops printing.
struct CodeCase {
    int code;
    Condition condition;
    bool stops;
};

// Codes with a meaning of their own stand beside others of the same range: 10006 and 10008 beside
// the ready 10023, 40021 beside the unlisted 40079. Values just outside five digits, 9999 and
// 100000, and the negative -10001 must give kOther without a stop.
constexpr CodeCase kCodeCases[] = {
    {10001, Condition::kReady, false},      {10023, Condition::kReady, false},
    {10999, Condition::kReady, false},      {10006, Condition::kTonerLow, false},
    {11101, Condition::kMediaNeeded, true}, {11999, Condition::kMediaNeeded, true},
    {41213, Condition::kMediaEmpty, true},  {41000, Condition::kMediaEmpty, true},
    {40021, Condition::kDoorOpen, true},    {40022, Condition::kJam, true},
    {42001, Condition::kJam, true},         {44103, Condition::kJam, true},
    {40038, Condition::kTonerEmpty, true},  {30016, Condition::kWarning, false},
    {10008, Condition::kWasteAlmostFull, false}, {40039, Condition::kWasteFull, true},
    {35078, Condition::kWarning, false},    {50001, Condition::kHardware, true},
    {40000, Condition::kOther, true},       {40079, Condition::kOther, true},
    {43001, Condition::kOther, false},      {20001, Condition::kOther, false},
    {12001, Condition::kOther, false},      {99999, Condition::kOther, false},
    {0, Condition::kOther, false},          {9999, Condition::kOther, false},
    {100000, Condition::kOther, false},     {-10001, Condition::kOther, false},
};

TEST(PjlCodesTest, EveryFamilyHasItsMeaning) {
    for (const CodeCase& c : kCodeCases) {
        // Names the code in a failure, since all rows share the same two expectations.
        SCOPED_TRACE(c.code);
        zxpjl::CodeMeaning meaning = ClassifyCode(c.code);
        EXPECT_EQ(meaning.condition, c.condition);
        EXPECT_EQ(meaning.stopsPrinting, c.stops);
    }
}

TEST(PjlCodesTest, EveryConditionHasItsOwnName) {
    // Kept by hand: a condition added to the enum is checked only once it is listed here.
    const Condition all[] = {Condition::kReady,      Condition::kTonerLow, Condition::kMediaNeeded,
                             Condition::kMediaEmpty, Condition::kDoorOpen, Condition::kJam,
                             Condition::kTonerEmpty, Condition::kWasteAlmostFull, Condition::kWasteFull,
                             Condition::kWarning,    Condition::kHardware, Condition::kOther};
    std::set<std::string> names;
    for (Condition condition : all) names.insert(std::string(zxpjl::ConditionName(condition)));
    // A set drops duplicates, so two conditions sharing a name would leave 11 names for 12
    // conditions.
    EXPECT_EQ(names.size(), std::size(all));
    EXPECT_EQ(zxpjl::ConditionName(Condition::kMediaEmpty), "paper out");
    EXPECT_EQ(zxpjl::ConditionName(Condition::kDoorOpen), "door open");
    EXPECT_EQ(zxpjl::ConditionName(Condition::kJam), "paper jam");
}

}  // namespace
