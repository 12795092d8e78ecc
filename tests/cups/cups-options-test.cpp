// Units of the CUPS filter whose contracts are subtle: the options syntax,
// the mapping of PPD and IPP options onto the model's rows, pdftopdf's copy
// hints and the copy plan.
#include <gtest/gtest.h>

#include "config-tool.h"
#include "cups-filter.h"

namespace {

TEST(JobOptions, SplitsLikeCups) {
    struct Case {
        const char* text;
        std::vector<JobOption> expected;
    };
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

TEST(JobOptions, CopiesArgumentAndPdftopdfHints) {
    EXPECT_EQ(ParseCopiesArgument("3"), 3);
    for (const char* bad : {"", "0", "-1", "2x", "99999999999"}) EXPECT_EQ(ParseCopiesArgument(bad), std::nullopt) << bad;

    PdfCopyHints hints = ReadPdfCopyHints("%PDF-1.7\n%%PDFTOPDFNumCopies : 2\n%%PDFTOPDFCollate : false\n1 0 obj");
    EXPECT_EQ(hints.copies, 2);
    EXPECT_EQ(hints.collate, false);
    hints = ReadPdfCopyHints("%PDF-1.7\r\n%%PDFTOPDFNumCopies : 1\r\n%%PDFTOPDFCollate : true\r\n");
    EXPECT_EQ(hints.copies, 1);
    EXPECT_EQ(hints.collate, true);
    hints = ReadPdfCopyHints("%PDF-1.4\n1 0 obj\n");
    EXPECT_FALSE(hints.copies);
    EXPECT_FALSE(hints.collate);
}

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

TEST(PaperTables, PwgNamesGiveSizesInPoints) {
    auto a4 = PwgMediaSize("iso_a4_210x297mm");
    ASSERT_TRUE(a4);
    EXPECT_NEAR(a4->first, 595.28, 0.01);
    EXPECT_NEAR(a4->second, 841.89, 0.01);
    auto letter = PwgMediaSize("na_letter_8.5x11in");
    ASSERT_TRUE(letter);
    EXPECT_DOUBLE_EQ(letter->first, 612);
    EXPECT_DOUBLE_EQ(letter->second, 792);
    for (const char* bad : {"A4", "iso_a4", "x_y_0x297mm", "a_b_210x297cm", "a_b_210by297mm", "a_b_x297mm"}) {
        EXPECT_FALSE(PwgMediaSize(bad)) << bad;
    }
}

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
    void SetUp() override {
        ResetRcInfo(g_RcInfo);
        std::string dir = std::string(ZX_MODELS_DIR) + "/xy100/";
        ASSERT_EQ(LoadFuncFile(dir + "zxxy100func", &g_RcInfo), 0);
        ASSERT_EQ(LoadRcFile((dir + "zxxy100rc").c_str(), &g_RcInfo), 0);
        ASSERT_TRUE(ReadPaperTable(dir + "PaperDimension", sizes));
    }
    std::string Apply(const std::string& name, const std::string& value) {
        return ApplyJobOption({name, value}, g_RcInfo, copies, sizes);
    }
    std::string Value(const char* row) {
        const char* text = FindCurrentValueText(row, &g_RcInfo);
        return text != nullptr ? text : "(none)";
    }
    PaperTable sizes;
    CopyRequest copies;
};

TEST_F(OptionMapping, PpdAndIppNamesSetTheirRows) {
    struct Case {
        const char* name;
        const char* value;
        const char* row;
        const char* expected;
    };
    const Case cases[] = {
        {"PageSize", "Letter", "PageSize", "Letter"},
        {"PageRegion", "A5", "PageSize", "A5"},
        {"media", "a4", "PageSize", "A4"},
        {"media", "na_legal_8.5x14in", "PageSize", "Legal"},
        {"media", "iso_a5_148x210mm", "PageSize", "A5"},
        {"MediaType", "Thick", "MediaType", "Thick"},
        {"InputSlot", "MPTray", "InputSlot", "MPTray"},
        {"Duplex", "DuplexTumble", "ZXDuplex", "DuplexTumble"},
        {"sides", "two-sided-long-edge", "ZXDuplex", "DuplexNoTumble"},
        {"sides", "one-sided", "ZXDuplex", "None"},
        {"ColorModel", "Gray", "ZXMonoColor", "Mono"},
        {"ColorModel", "RGB", "ZXMonoColor", "Auto"},
        {"ColorModel", "FullColor", "ZXMonoColor", "FullColor"},
        {"print-color-mode", "color", "ZXMonoColor", "Auto"},
        {"print-color-mode", "monochrome", "ZXMonoColor", "Mono"},
        {"print-color-mode", "auto", "ZXMonoColor", "Auto"},
        {"ZXResolution", "Normal", "ZXResolution", "Normal"},
        {"print-quality", "5", "ZXResolution", "Fine"},
        {"TonerSaveMode", "ON", "TonerSaveMode", "ON"},
        {"TonerSaveMode", "true", "TonerSaveMode", "ON"},
        {"ZXSkipBlank", "ON", "ZXSkipBlank", "ON"},
        {"ZXColorMatching", "Vivid", "ZXColorMatching", "Vivid"},
    };
    for (const Case& c : cases) {
        SetUp();
        EXPECT_EQ(Apply(c.name, c.value), "") << c.name << "=" << c.value;
        EXPECT_EQ(Value(c.row), c.expected) << c.name << "=" << c.value;
    }
}

TEST_F(OptionMapping, MediaListSetsSizeTypeAndSource) {
    EXPECT_EQ(Apply("media", "Letter,Thick,Manual"), "");
    EXPECT_EQ(Value("PageSize"), "Letter");
    EXPECT_EQ(Value("MediaType"), "Thick");
    EXPECT_EQ(Value("InputSlot"), "Manual");
    EXPECT_EQ(Apply("media", "A5,Photo"), "Ignoring media Photo: the printer does not take this value");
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
        {"MediaType", "Glossy", "MediaType"},     {"PageSize", "EnvYou4", "PageSize"},
        {"InputSlot", "Tray2", "InputSlot"},      {"media", "iso_a3_297x420mm", "PageSize"},
        {"ColorModel", "CMYK", "ZXMonoColor"},    {"TonerSaveMode", "maybe", "TonerSaveMode"},
        {"sides", "sideways", "ZXDuplex"},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string before = Value(c.row);
        std::string warning = Apply(c.name, c.value);
        EXPECT_NE(warning, "") << c.name << "=" << c.value;
        EXPECT_EQ(Value(c.row), before) << c.name << "=" << c.value;
    }
    EXPECT_EQ(Apply("Brightness", "21"), "Ignoring Brightness=21: the printer does not take this value");
    EXPECT_EQ(Apply("Brightness", "5x"), "Ignoring Brightness=5x: the printer does not take this value");
    EXPECT_EQ(g_RcInfo.pParams[PARAM_BRIGHTNESS].nValue, 0);
    EXPECT_EQ(Apply("Brightness", "-20"), "");
    EXPECT_EQ(g_RcInfo.pParams[PARAM_BRIGHTNESS].nValue, -20);
}

TEST_F(OptionMapping, CollationAndOtherJobOptions) {
    EXPECT_EQ(Apply("collate", "false"), "");
    EXPECT_EQ(copies.collate, false);
    EXPECT_EQ(Apply("multiple-document-handling", "separate-documents-collated-copies"), "");
    EXPECT_EQ(copies.collate, true);
    EXPECT_EQ(Apply("Collate", "False"), "");
    EXPECT_EQ(copies.collate, false);
    // Options that are no printer setting, and rows a job does not set.
    std::string before = FormatRcFile(g_RcInfo);
    for (const char* name : {"job-uuid", "number-up", "Copies", "Language", "finishings"}) {
        EXPECT_EQ(Apply(name, "3"), "") << name;
    }
    EXPECT_EQ(FormatRcFile(g_RcInfo), before);
}

// CUPS puts print-color-mode in every job, set to the queue's default;
// only a choice that differs from it, or a ColorModel, is the job's.
TEST(SchedulerColor, AGreyChoiceMadeAnyWayIsKept) {
    struct Case {
        const char* options;
        const char* queueColorModel;
        const char* settled;  // the colour option left, or "" for none
    };
    const Case cases[] = {
        // Queue default colour (RGB); CUPS adds print-color-mode=color.
        {"print-color-mode=color", "RGB", ""},
        {"ColorModel=Gray print-color-mode=color", "RGB", "ColorModel=Gray"},
        {"print-color-mode=monochrome", "RGB", "ColorModel=Gray"},
        {"ColorModel=RGB print-color-mode=color", "RGB", "ColorModel=RGB"},
        // A dialog sending both, disagreeing: grey wins.
        {"ColorModel=RGB print-color-mode=monochrome", "RGB", "ColorModel=Gray"},
        {"print-color-mode=process-monochrome", "", "ColorModel=Gray"},
        // Queue default grey (changed in the PPD): CUPS adds monochrome.
        {"print-color-mode=monochrome", "Gray", ""},
        {"ColorModel=RGB print-color-mode=monochrome", "Gray", "ColorModel=RGB"},
        {"print-color-mode=color", "Gray", "ColorModel=RGB"},
        {"print-color-mode=monochrome", "FullColor", ""},
    };
    for (const Case& c : cases) {
        std::vector<JobOption> options = ParseJobOptions(std::string(c.options) + " media=A4");
        std::vector<JobOption> settled = SettleSchedulerColor(options, c.queueColorModel);
        ASSERT_FALSE(settled.empty()) << c.options;
        EXPECT_EQ(settled.front(), (JobOption{"media", "A4"})) << c.options;
        std::string colour = settled.size() > 1 ? settled[1].name + "=" + settled[1].value : "";
        EXPECT_EQ(colour, c.settled) << c.options << " on a " << c.queueColorModel << " queue";
        EXPECT_LE(settled.size(), 2u) << c.options;
    }
}

}  // namespace
