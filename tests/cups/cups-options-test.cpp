// Units of the CUPS filter whose contracts are subtle: the options syntax,
// the mapping of PPD and IPP options onto the model's rows, where the
// scheduler's options come from, pdftopdf's copy hints and the copy plan.
#include <gtest/gtest.h>

#include "cups-filter.h"
#include "job-choices.h"
#include "model-files.h"

namespace {

// Fixes the syntax ParseJobOptions accepts. The comparison is on whole vectors, so the order of
// the options counts as well as their names and values.
TEST(JobOptions, SplitsLikeCups) {
    struct Case {
        const char* text;
        std::vector<JobOption> expected;
    };
    // A bare word becomes "true", and a bare word with a leading "no" becomes "false" under the
    // rest of its name: "nocollate" gives collate=false. With an equals sign neither rule applies,
    // so "no=3" keeps its name and "b=" keeps an empty value. Quotes, a backslash and braces each
    // stop a space from ending the value. Quotes are dropped while the braces stay, and an
    // unclosed quote runs to the end of the text.
    const Case cases[] = {
        {"", {}},
        {"  media=A4   sides=two-sided-long-edge ",
         {{"media", "A4"}, {"sides", "two-sided-long-edge"}}},
        {"nocollate landscape", {{"collate", "false"}, {"landscape", "true"}}},
        {"job-name='My \"odd\" title' x=\"a b\"", {{"job-name", "My \"odd\" title"}, {"x", "a b"}}},
        {"a=one\\ two b=", {{"a", "one two"}, {"b", ""}}},
        {"media-col={media-size={x-dimension=21000 y-dimension=29700}} c=1",
         {{"media-col", "{media-size={x-dimension=21000 y-dimension=29700}}"}, {"c", "1"}}},
        {"unterminated='abc", {{"unterminated", "abc"}}},
        {"no=3", {{"no", "3"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseJobOptions(c.text), c.expected) << c.text;
}

// Both readers return optionals. An unset optional equals neither a number nor false, so the
// checks below tell "not given" from "given as false".
TEST(JobOptions, CopiesArgumentAndPdftopdfHints) {
    EXPECT_EQ(ParseCopiesArgument("3"), 3);
    // The whole text must be a positive number that fits: "2x" is not read as 2, and 99999999999
    // is beyond a 32-bit int, so it is refused and not wrapped or clamped.
    for (const char* bad : {"", "0", "-1", "2x", "99999999999"}) EXPECT_EQ(ParseCopiesArgument(bad), std::nullopt) << bad;

    PdfCopyHints hints = ReadPdfCopyHints("%PDF-1.7\n%%PDFTOPDFNumCopies : 2\n%%PDFTOPDFCollate : false\n1 0 obj");
    EXPECT_EQ(hints.copies, 2);
    EXPECT_EQ(hints.collate, false);
    // The same hints with CRLF line ends: the carriage return must not become part of the value,
    // or "true" would no longer match.
    hints = ReadPdfCopyHints("%PDF-1.7\r\n%%PDFTOPDFNumCopies : 1\r\n%%PDFTOPDFCollate : true\r\n");
    EXPECT_EQ(hints.copies, 1);
    EXPECT_EQ(hints.collate, true);
    // Without hint lines both fields stay unset, which is different from one copy or uncollated.
    hints = ReadPdfCopyHints("%PDF-1.4\n1 0 obj\n");
    EXPECT_FALSE(hints.copies);
    EXPECT_FALSE(hints.collate);
}

// In each plan documentPasses times rcCopies is the number of copies asked for. Three collated
// copies are 3 passes of 1, three uncollated ones 1 pass of 3. Raising both for the same job would
// multiply the copies, 3 times 3 giving 9.
TEST(JobOptions, CollatedCopiesRenderTheDocumentAgain) {
    EXPECT_EQ(PlanCopies(3, true).documentPasses, 3);
    EXPECT_EQ(PlanCopies(3, true).rcCopies, 1);
    EXPECT_TRUE(PlanCopies(3, true).rcCollate);
    EXPECT_EQ(PlanCopies(3, false).documentPasses, 1);
    EXPECT_EQ(PlanCopies(3, false).rcCopies, 3);
    EXPECT_FALSE(PlanCopies(3, false).rcCollate);
    EXPECT_EQ(PlanCopies(1, true).documentPasses, 1);
    EXPECT_EQ(PlanCopies(1, true).rcCopies, 1);
}

// The size comes from the dimensions at the end of the name, at 72 points to the inch and 25.4 mm
// to the inch: 210 / 25.4 * 72 is 595.28, and 8.5 * 72 is exactly 612. Millimetre sizes therefore
// need a tolerance here, while the inch sizes are compared as doubles.
TEST(PaperTables, PwgNamesGiveSizesInPoints) {
    auto a4 = PwgMediaSize("iso_a4_210x297mm");
    ASSERT_TRUE(a4);
    EXPECT_NEAR(a4->first, 595.28, 0.01);
    EXPECT_NEAR(a4->second, 841.89, 0.01);
    auto letter = PwgMediaSize("na_letter_8.5x11in");
    ASSERT_TRUE(letter);
    EXPECT_DOUBLE_EQ(letter->first, 612);
    EXPECT_DOUBLE_EQ(letter->second, 792);
    // One defect each: no size part at all (twice), a zero width, a unit other than mm or in, a
    // separator other than "x", and a missing width.
    for (const char* bad : {"A4", "iso_a4", "x_y_0x297mm", "a_b_210x297cm", "a_b_210by297mm", "a_b_x297mm"}) {
        EXPECT_FALSE(PwgMediaSize(bad)) << bad;
    }
}

// Pixels are the table's value times dpi / 600, in whole numbers. At 150 dpi the A4 width is 4960
// / 4 = 1240, and the A5 height 4961 / 4 = 1240.25 comes out as 1240. A paper that is not in the
// table gives no size, not a default one.
TEST(PaperTables, PixelsScaleFromTheSixHundredDpiTable) {
    PaperTable table{{"A4", {4960, 7016}}, {"A5", {3496, 4961}}};
    EXPECT_EQ(PagePixels(table, "A4", 600), std::make_pair(4960L, 7016L));
    EXPECT_EQ(PagePixels(table, "A4", 150), std::make_pair(1240L, 1754L));
    EXPECT_EQ(PagePixels(table, "A5", 150), std::make_pair(874L, 1240L));
    EXPECT_FALSE(PagePixels(table, "Letter", 600));
    EXPECT_EQ(FormatPaperInfo("A4", 1240, 1754, 150), "PaperInfo 150dpi pixels WxH\nA4: 1240 1754\n");
}

// The table as the filter sees it: the sample model's function list and rc.
class OptionMapping : public ::testing::Test {
protected:
    // Also called by hand inside the loops below to start a case afresh. g_RcInfo is a global that
    // outlives the fixture, so it is reset before the function list and the rc file are loaded
    // into it. The extras need their own reset because they live outside it.
    void SetUp() override {
        ResetRcInfo(g_RcInfo);
        std::string dir = std::string(ZX_MODELS_DIR) + "/xy100/";
        ASSERT_EQ(LoadFuncFile(dir + "zxxy100func", &g_RcInfo), 0);
        ASSERT_EQ(LoadRcFile((dir + "zxxy100rc").c_str(), &g_RcInfo), 0);
        ASSERT_TRUE(ReadPaperTable(dir + "PaperDimension", sizes));
        extras = JobExtras();
    }
    // The warning, "" when the option took effect or is none of the printer's.
    std::string Apply(const std::string& name, const std::string& value) {
        OptionResult result = ApplyJobOption({name, value}, g_RcInfo, extras, sizes);
        // Checked on every call, in both directions: a warning comes exactly when the option was
        // neither applied nor foreign. An option dropped in silence fails here even if the calling
        // test does not look at the effect.
        EXPECT_EQ(result.warning.empty(),
                  result.effect == OptionEffect::kApplied || result.effect == OptionEffect::kForeign)
            << name << "=" << value;
        return result.warning;
    }
    // Reads a setting back by row name. The output bin is kept in the extras and not in the rc
    // table, so it is answered from there; a row without a value text gives "(none)", which makes
    // a failed comparison readable.
    std::string Value(const char* row) {
        if (std::string_view(row) == "OutputBin") return extras.outputBin;
        const char* text = FindCurrentValueText(row, &g_RcInfo);
        return text != nullptr ? text : "(none)";
    }
    PaperTable sizes;
    JobExtras extras;
};

TEST_F(OptionMapping, PpdAndIppNamesSetTheirRows) {
    struct Case {
        const char* name;
        const char* value;
        const char* row;
        const char* expected;
    };
    // Several names lead to one row, and the value words differ by name. ColorModel=RGB means
    // Auto, whereas print-color-mode=color means FullColor. Letter case does not matter in "a4" or
    // "vivid", and PWG names such as na_legal_8.5x14in end up as the model's own item, Legal.
    const Case cases[] = {
        {"PageSize", "Letter", "PageSize", "Letter"},
        {"PageRegion", "A5", "PageSize", "A5"},
        {"media", "a4", "PageSize", "A4"},
        {"media", "na_legal_8.5x14in", "PageSize", "Legal"},
        {"media", "iso_a5_148x210mm", "PageSize", "A5"},
        {"MediaType", "Thick", "MediaType", "Thick"},
        {"MediaType", "StationeryHeavyweight", "MediaType", "Thick"},
        {"MediaType", "_envelope-heavyweight", "MediaType", "EnvThick"},
        {"media-type", "envelope", "MediaType", "Env"},
        {"media-type", "labels", "MediaType", "Label"},
        {"InputSlot", "MPTray", "InputSlot", "MPTray"},
        {"media-source", "manual", "InputSlot", "Manual"},
        {"media-source", "by-pass-tray", "InputSlot", "MPTray"},
        {"Duplex", "DuplexTumble", "ZXDuplex", "DuplexTumble"},
        {"sides", "two-sided-long-edge", "ZXDuplex", "DuplexNoTumble"},
        {"sides", "one-sided", "ZXDuplex", "None"},
        {"ColorModel", "Gray", "ZXMonoColor", "Mono"},
        {"ColorModel", "RGB", "ZXMonoColor", "Auto"},
        {"ColorModel", "FullColor", "ZXMonoColor", "FullColor"},
        {"print-color-mode", "color", "ZXMonoColor", "FullColor"},
        {"print-color-mode", "monochrome", "ZXMonoColor", "Mono"},
        {"print-color-mode", "auto", "ZXMonoColor", "Auto"},
        {"ZXResolution", "Normal", "ZXResolution", "Normal"},
        {"cupsPrintQuality", "Normal", "ZXResolution", "Normal"},
        {"cupsPrintQuality", "High", "ZXResolution", "Fine"},
        {"print-quality", "5", "ZXResolution", "Fine"},
        {"print-quality", "4", "ZXResolution", "Normal"},
        {"TonerSaveMode", "ON", "TonerSaveMode", "ON"},
        {"TonerSaveMode", "true", "TonerSaveMode", "ON"},
        {"toner-save-mode", "true", "TonerSaveMode", "ON"},
        {"ZXSkipBlank", "ON", "ZXSkipBlank", "ON"},
        {"ZXReverse", "ON", "ZXReverse", "ON"},
        {"ZXColorMatching", "Vivid", "ZXColorMatching", "Vivid"},
        {"zx-color-matching", "vivid", "ZXColorMatching", "Vivid"},
        {"OutputBin", "FaceDown", "OutputBin", "Upper"},
        {"output-bin", "face-down", "OutputBin", "Upper"},
        {"output-bin", "top", "OutputBin", "Upper"},
        {"output-bin", "auto", "OutputBin", "Auto"},
    };
    for (const Case& c : cases) {
        // Neighbouring cases often expect the same value. Without a fresh table
        // "StationeryHeavyweight" could pass on the Thick left behind by the case before it.
        SetUp();
        EXPECT_EQ(Apply(c.name, c.value), "") << c.name << "=" << c.value;
        EXPECT_EQ(Value(c.row), c.expected) << c.name << "=" << c.value;
    }
}

// One media option may carry size, type and source, separated by commas, and each part finds its
// own row.
TEST_F(OptionMapping, MediaListSetsSizeTypeAndSource) {
    EXPECT_EQ(Apply("media", "Letter,Thick,Manual"), "");
    EXPECT_EQ(Value("PageSize"), "Letter");
    EXPECT_EQ(Value("MediaType"), "Thick");
    EXPECT_EQ(Value("InputSlot"), "Manual");
    // A refused part does not undo the others: A5 is still set, and the warning names only Photo
    // and not the whole list.
    EXPECT_EQ(Apply("media", "A5,Photo"), "Ignoring media=Photo: the printer does not take this value");
    EXPECT_EQ(Value("PageSize"), "A5");
}

TEST_F(OptionMapping, ValuesTheModelRefusesLeaveTheRowAsItWas) {
    // Items the parameter table knows but the function list does not allow,
    // items nobody knows, and numbers outside the model's range.
    struct Case {
        const char* name;
        const char* value;
        const char* row;
    };
    const Case cases[] = {
        {"MediaType", "Glossy", "MediaType"},      {"PageSize", "EnvYou4", "PageSize"},
        {"InputSlot", "Tray2", "InputSlot"},       {"media", "iso_a3_297x420mm", "PageSize"},
        {"ColorModel", "CMYK", "ZXMonoColor"},     {"TonerSaveMode", "maybe", "TonerSaveMode"},
        {"sides", "sideways", "ZXDuplex"},         {"media-source", "tray-2", "InputSlot"},
        {"output-bin", "face-up", "OutputBin"},    {"media-type", "transparency", "MediaType"},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string before = Value(c.row);
        std::string warning = Apply(c.name, c.value);
        // The warning must quote the option as the job wrote it, not the row it maps to, so that
        // sides=sideways is not reported as ZXDuplex.
        EXPECT_NE(warning.find(std::string(c.name) + "=" + c.value), std::string::npos) << warning;
        EXPECT_EQ(Value(c.row), before) << c.name << "=" << c.value;
    }
    // The number must be in range and fill the whole text. The stored value is still 0 after both
    // attempts, so 21 is not clamped to 20 and "5x" is not read as 5. The lower end, -20, is
    // itself allowed.
    EXPECT_EQ(Apply("Brightness", "21"), "Ignoring Brightness=21: the printer does not take this value");
    EXPECT_EQ(Apply("Brightness", "5x"), "Ignoring Brightness=5x: the printer does not take this value");
    EXPECT_EQ(g_RcInfo.pParams[PARAM_BRIGHTNESS].nValue, 0);
    EXPECT_EQ(Apply("Brightness", "-20"), "");
    EXPECT_EQ(g_RcInfo.pParams[PARAM_BRIGHTNESS].nValue, -20);
}

// Three spellings write the same extras.copies.collate. The expected value flips with each call,
// so a spelling that did nothing would be caught by the value left from the one before.
TEST_F(OptionMapping, CollationAndOptionsOfOthers) {
    EXPECT_EQ(Apply("collate", "false"), "");
    EXPECT_EQ(extras.copies.collate, false);
    EXPECT_EQ(Apply("multiple-document-handling", "separate-documents-collated-copies"), "");
    EXPECT_EQ(extras.copies.collate, true);
    EXPECT_EQ(Apply("Collate", "False"), "");
    EXPECT_EQ(extras.copies.collate, false);
    // Options of the spooler and of CUPS's own filters: nothing to say.
    std::string before = FormatRcFile(g_RcInfo);
    // The value matters too: finishings=3 is "none" in IPP and passes silently, while
    // finishings=4, a staple, draws a warning in the next test.
    for (const char* name : {"job-uuid", "number-up", "Copies", "finishings", "page-ranges"}) {
        EXPECT_EQ(Apply(name, "3"), "") << name;
    }
    // Comparing the whole rc text, not single rows, also catches a foreign option that changes a
    // row it has nothing to do with.
    EXPECT_EQ(FormatRcFile(g_RcInfo), before);
}

TEST_F(OptionMapping, OptionsWithoutEffectAreNamedInAWarning) {
    std::string before = FormatRcFile(g_RcInfo);
    const std::pair<const char*, const char*> cases[] = {
        {"Saturation", "5"},      {"Language", "canada"},   {"finishings", "4"},
        {"staple", "true"},       {"print-quality", "3"},
    };
    for (auto [name, value] : cases) {
        std::string warning = Apply(name, value);
        EXPECT_NE(warning.find(std::string("Ignoring ") + name + "=" + value), std::string::npos) << warning;
    }
    // Draft is printed at the nearest quality, Normal.
    EXPECT_EQ(Value("ZXResolution"), "Normal");
    (void)SetSelectParam(PARAM_RESOLUTION, "Fine", &g_RcInfo, 0);
    EXPECT_EQ(FormatRcFile(g_RcInfo), before);
}

// Where the scheduler's options come from. lp copies every default the
// scheduler lists into the job; cupsd adds PPD options for standard ones.
TEST(SchedulerOptions, DefaultsListedByTheSchedulerAreNoChoiceOfTheJob) {
    struct Case {
        // More than a label: a name beginning with "two names" marks a case that must give exactly
        // one warning, so keep that beginning when renaming one.
        const char* name;
        const char* options;
        const char* listed;       // "name=value" defaults the scheduler lists; "?" when it cannot be asked
        const char* ppdDefaults;  // *Default lines of the PPD
        const char* defaults;     // expected: the administrator's defaults
        const char* own;          // expected: the job's own choices
    };
    // In the first case Duplex, number-up and print-color-mode equal listed defaults, so they are
    // not the job's. Of these only Duplex is kept as an administrator's default: it differs from
    // the PPD's None, while color agrees with RGB. The unlisted collate and sides are the job's
    // own. When a name is listed twice, the first entry is the administrator's. With "?" the PPD
    // defaults decide instead: color and one-sided match them and are dropped, and MediaType=Thick
    // stays.
    const Case cases[] = {
        {"an admin Duplex default and the job's sides",
         "collate Duplex=DuplexNoTumble number-up=1 print-color-mode=color sides=one-sided",
         "Duplex=DuplexNoTumble number-up=1 print-color-mode=color", "Duplex=None ColorModel=RGB",
         "Duplex=DuplexNoTumble", "collate=true sides=one-sided"},
        {"an admin grey default and the job's ColorModel", "ColorModel=RGB print-color-mode=monochrome",
         "print-color-mode=monochrome", "ColorModel=RGB", "print-color-mode=monochrome", "ColorModel=RGB"},
        {"an admin grey default, with the scheduler's preset", "print-color-mode=monochrome ColorModel=Gray",
         "print-color-mode=monochrome", "ColorModel=RGB", "print-color-mode=monochrome ColorModel=Gray", ""},
        {"sides copied from a derived default", "Duplex=DuplexNoTumble sides=one-sided",
         "Duplex=DuplexNoTumble sides=one-sided", "Duplex=None", "Duplex=DuplexNoTumble", ""},
        {"an admin sides default listed before the derived one", "sides=two-sided-long-edge",
         "sides=two-sided-long-edge sides=one-sided", "Duplex=None", "sides=two-sided-long-edge", ""},
        {"a grey PPD default changed on the web", "print-color-mode=color", "print-color-mode=monochrome",
         "ColorModel=Gray", "", "print-color-mode=color"},
        {"media copied from a derived default, with its PageSize", "media=iso_a4_210x297mm PageSize=A4",
         "media=iso_a4_210x297mm", "PageSize=A4", "", ""},
        {"the job's FullColor beside the copied colour", "ColorModel=FullColor print-color-mode=color",
         "print-color-mode=color print-quality=4", "ColorModel=RGB", "", "ColorModel=FullColor"},
        {"the job's normal quality, which lp never copies", "print-quality=4 cupsPrintQuality=Normal",
         "print-color-mode=color print-quality=4", "cupsPrintQuality=High", "",
         "print-quality=4 cupsPrintQuality=Normal"},
        {"the job's normal quality beside an admin high default", "cupsPrintQuality=Normal print-quality=4",
         "print-quality=5 print-quality=4", "cupsPrintQuality=High", "", "cupsPrintQuality=Normal print-quality=4"},
        {"a scheduler that cannot be asked", "print-color-mode=color sides=one-sided MediaType=Thick", "?",
         "ColorModel=RGB Duplex=None", "", "MediaType=Thick"},
        {"two names of the job disagreeing: the PPD name speaks", "Duplex=DuplexTumble sides=one-sided", "",
         "Duplex=None", "", "Duplex=DuplexTumble"},
        {"two names of the job disagreeing: grey wins", "ColorModel=RGB print-color-mode=monochrome", "",
         "ColorModel=RGB", "", "print-color-mode=monochrome"},
    };
    // Joins the options in the order they came, so the expected strings fix the order and the
    // spelling the job used as well as the choice.
    auto text = [](const std::vector<JobOption>& options) {
        std::string out;
        for (const JobOption& option : options) out += (out.empty() ? "" : " ") + option.name + "=" + option.value;
        return out;
    };
    for (const Case& c : cases) {
        PpdSettings ppd;
        ppd.model = "xy100";
        ppd.defaults = ParseJobOptions(c.ppdDefaults);
        QueueDefaultList queue;
        // An empty list is not the same as "?": it stands for a scheduler that answered and has no
        // defaults, so known is set and every option can count as the job's own.
        if (std::string_view(c.listed) != "?") {
            queue.known = true;
            queue.listed = ParseJobOptions(c.listed);
        }
        std::vector<std::string> warnings;
        SchedulerOptions sorted = SortSchedulerOptions(ParseJobOptions(c.options), ppd, queue, warnings);
        EXPECT_EQ(text(sorted.defaults), c.defaults) << c.name;
        EXPECT_EQ(text(sorted.jobOptions), c.own) << c.name;
        bool disagreeing = std::string_view(c.name).starts_with("two names");
        EXPECT_EQ(warnings.size(), disagreeing ? 1u : 0u) << c.name;
    }
}

// The answer is taken from Duplex first, then sides, then the PPD's default. It can differ from
// what SortSchedulerOptions settles on: with Duplex=DuplexNoTumble only a listed default,
// sides=one-sided is the job's choice there, yet the pages count as two-sided here.
TEST(SchedulerOptions, PdftopdfReadsDuplexBeforeSides) {
    PpdSettings ppd;
    ppd.defaults = {{"Duplex", "None"}};
    EXPECT_TRUE(PdftopdfPrintsTwoSided(ParseJobOptions("Duplex=DuplexNoTumble sides=one-sided"), ppd));
    EXPECT_FALSE(PdftopdfPrintsTwoSided(ParseJobOptions("Duplex=None sides=two-sided-long-edge"), ppd));
    EXPECT_TRUE(PdftopdfPrintsTwoSided(ParseJobOptions("sides=two-sided-short-edge"), ppd));
    EXPECT_FALSE(PdftopdfPrintsTwoSided({}, ppd));
    // With no option at all the PPD default alone decides, so the same empty list now gives the
    // opposite answer.
    ppd.defaults = {{"Duplex", "DuplexTumble"}};
    EXPECT_TRUE(PdftopdfPrintsTwoSided({}, ppd));
}

}  // namespace
