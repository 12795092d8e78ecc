// Which settings a job printed through a real scheduler gets, and which
// sides come out: the job's own choice first (whichever name it uses), then
// the defaults the administrator set on the queue, then the printer's rc
// file; and two-sided copies that each start on a front side.
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "cups-scheduler.h"
#include "cups-test-support.h"

namespace {

constexpr int kDpi = Scheduler::kDpi;

// Three A4 pages told apart by their dark squares, which also show how a
// side was turned: page 1 top left, page 2 top right, page 3 along the
// bottom edge. Each square is 200 points wide, so its middle stays dark
// whatever scaling fits the page.
const char* const kNumberedPages =
    "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
    "0 642 200 200 rectfill showpage\n"
    "395 642 200 200 rectfill showpage\n"
    "0 0 200 200 rectfill 395 0 200 200 rectfill showpage\n";

// The sides of `job` by the page each shows: "1", "2", "3"; "1r" for page 1
// turned by 180 degrees (a long-edge back side); "W" for a white side.
std::string Sides(const Job& job) {
    static const std::map<std::string, std::string> kNames = {
        {"TL", "1"}, {"TR", "2"}, {"BL+BR", "3"}, {"BR", "1r"}, {"BL", "2r"}, {"TL+TR", "3r"}, {"none", "W"},
    };
    std::string sides;
    for (const DecodedPage& page : job.pages) {
        std::string corners = DarkCorners(page, kDpi);
        auto name = kNames.find(corners);
        if (!sides.empty()) sides += ' ';
        sides += name != kNames.end() ? name->second : "?" + corners;
    }
    return sides;
}

class SchedulerRuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (FindTool("cupsd").empty()) GTEST_SKIP() << "cupsd is not installed";
        ASSERT_FALSE(GhostscriptPath().empty()) << "Ghostscript is needed with cupsd";
        for (const char* tool : {"lpadmin", "lp", "lpstat"}) ASSERT_FALSE(FindTool(tool).empty()) << tool;
        std::string error;
        ASSERT_TRUE(scheduler.Start(error)) << error;
        scheduler.AddQueue("q", scheduler.Path("q.prn"));
        if (HasFatalFailure()) return;
        MakePdf(kNumberedPages, scheduler.Path("numbered.pdf"));
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "--- cupsd error_log ---\n" << scheduler.Log();
    }

    void Admin(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-p", "q"};
        all.insert(all.end(), args.begin(), args.end());
        RunResult result = scheduler.Client("lpadmin", all);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Prints `file` on `queue` with `options`, waits for the job to
    // complete and reads what the device got; `id` is the job's id.
    Job PrintAndRead(const std::string& file, const std::vector<std::string>& options, std::string* id = nullptr,
                     const std::string& queue = "q") {
        std::string job = scheduler.Print(queue, "Rule", scheduler.Path(file), options);
        if (id != nullptr) *id = job;
        EXPECT_FALSE(job.empty());
        EXPECT_TRUE(!job.empty() && scheduler.WaitCompleted(job)) << job;
        return ParseJob(ReadFileBytes(scheduler.Path(queue + ".prn")));
    }

    static bool HasLine(const Job& job, const std::string& line) {
        return job.header.find("@PJL SET " + line + "\n") != std::string::npos;
    }

    Scheduler scheduler;
};

// The printer's rc file asks for two-sided printing and the queue says
// nothing: pdftopdf puts the collated copies one after another without
// padding, so the filter adds a white back side to the first copy, which
// ends on a front side; the last copy needs none.
TEST_F(SchedulerRuleTest, RcFileDuplexGivesEveryCopyAFrontSideStart) {
    RunOptions tool;
    tool.argv0 = "zxprintconf_xy100";
    tool.env = {{"ZXDATADIR", scheduler.Path("data")}};
    RunResult set = RunProgram(ZXPRINTCONF_PATH, {"-duplex", "DuplexNoTumble"}, tool);
    ASSERT_EQ(set.status, 0) << set.err;
    ::chmod(scheduler.Path("data/xy100/bin/inf/zxxy100rc").c_str(), 0644);

    Job job = PrintAndRead("numbered.pdf", {"-n", "2", "-o", "collate=true"});
    EXPECT_EQ(Sides(job), "1 2r 3 W 1 2r 3");
    EXPECT_TRUE(HasLine(job, "DUPLEX=ON")) << job.header;
}

// The queue's default is two-sided and the job asks for one side, by either
// name. Asked with "sides", pdftopdf still follows the queue's Duplex and
// pads every copy to an even number of pages; the filter leaves that
// padding out.
TEST_F(SchedulerRuleTest, AJobsOneSidedChoiceBeatsTheQueuesDuplexDefault) {
    Admin({"-o", "Duplex-default=DuplexNoTumble"});
    for (const char* choice : {"sides=one-sided", "Duplex=None"}) {
        Job job = PrintAndRead("numbered.pdf", {"-n", "2", "-o", "collate=true", "-o", choice});
        EXPECT_EQ(Sides(job), "1 2 3 1 2 3") << choice;
        EXPECT_TRUE(HasLine(job, "DUPLEX=OFF")) << choice << "\n" << job.header;
    }
}

// The same queue default with nothing said by the job: two-sided, every
// copy starting on a front side (the filter makes the copies; the last
// one's back side stays empty).
TEST_F(SchedulerRuleTest, TheQueuesDuplexDefaultPrintsTwoSided) {
    Admin({"-o", "Duplex-default=DuplexNoTumble"});
    Job job = PrintAndRead("numbered.pdf", {"-n", "2", "-o", "collate=true"});
    EXPECT_EQ(Sides(job), "1 2r 3 W 1 2r 3");
    EXPECT_TRUE(HasLine(job, "DUPLEX=ON")) << job.header;
}

// Every document type prints -n N as N copies, collated or not, one- or
// two-sided: CUPS's filters in front of this one (imagetopdf for pictures,
// pdftopdf for PDF) leave the copies to it, since the PPD says the printer
// makes collated copies, and it makes each copy once.
TEST_F(SchedulerRuleTest, EveryDocumentTypePrintsTheCopiesAskedFor) {
    MakePng("%!PS\n0 642 200 200 rectfill showpage\n", scheduler.Path("photo.png"));
    WriteFileBytes(scheduler.Path("numbered.ps"), kNumberedPages);
    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* sides;
    };
    const Case cases[] = {
        {"photo.png", {"-n", "3", "-o", "collate=true"}, "1 1 1"},
        {"photo.png", {"-n", "2"}, "1 1"},
        {"photo.png", {"-n", "3", "-o", "collate=true", "-o", "sides=two-sided-long-edge"}, "1 W 1 W 1"},
        {"numbered.pdf", {"-n", "2", "-o", "collate=true"}, "1 2 3 1 2 3"},
        {"numbered.pdf", {"-n", "2"}, "1 1 2 2 3 3"},
        {"numbered.pdf", {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge"}, "1 2r 3 W 1 2r 3"},
        {"numbered.ps", {"-n", "2", "-o", "collate=true"}, "1 2 3 1 2 3"},
        {"numbered.ps", {"-n", "2"}, "1 1 2 2 3 3"},
    };
    for (const Case& c : cases) {
        Job job = PrintAndRead(c.file, c.options);
        std::string options;
        for (const std::string& option : c.options) options += " " + option;
        EXPECT_EQ(Sides(job), c.sides) << c.file << options;
    }
}

// A colour choice under the PPD's name beats the queue's grey default set
// under the IPP name; without a choice the default holds.
TEST_F(SchedulerRuleTest, AJobsColourChoiceBeatsTheQueuesGreyDefault) {
    Admin({"-o", "print-color-mode-default=monochrome"});
    MakePdf("%!PS\n1 0 0 setrgbcolor 100 100 200 200 rectfill showpage\n", scheduler.Path("red.pdf"));
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-o", "ColorModel=RGB"}, "RENDERMODE=COLOR"},
        {{"-o", "print-color-mode=color"}, "RENDERMODE=COLOR"},
        {{}, "RENDERMODE=GRAYSCALE"},
    };
    for (const auto& [options, mode] : cases) {
        Job job = PrintAndRead("red.pdf", options);
        EXPECT_TRUE(HasLine(job, mode)) << mode << "\n" << job.header;
        EXPECT_EQ(job.pages.size(), 1u) << mode;
    }
}

// A job's own choice is never taken for a default, by whichever name it
// comes: cupsd lists derived defaults (print-quality normal, colour) that
// equal it, and adds PPD choices for IPP ones, but never copies
// print-quality into a job and adds no ColorModel for colour. The queue
// "q" has the rc file's defaults (Fine, Auto).
TEST_F(SchedulerRuleTest, AJobsOwnChoiceIsNeverTakenForADefault) {
    MakePdf("%!PS\n1 0 0 setrgbcolor 100 100 200 200 rectfill showpage\n", scheduler.Path("red.pdf"));
    const std::pair<const char*, const char*> queues[] = {
        {"normal", "print-quality-default=4"},
        {"high", "print-quality-default=5"},
        {"grey", "print-color-mode-default=monochrome"},
    };
    for (const auto& [queue, setting] : queues) {
        scheduler.AddQueue(queue, scheduler.Path(std::string(queue) + ".prn"));
        RunResult result = scheduler.Client("lpadmin", {"-p", queue, "-o", setting});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    struct Case {
        const char* queue;
        std::vector<std::string> options;
        std::vector<const char*> lines;
    };
    const Case cases[] = {
        {"q", {"-o", "cupsPrintQuality=Normal"}, {"APTMODE=OFF"}},
        {"q", {"-o", "print-quality=4"}, {"APTMODE=OFF"}},
        {"q", {"-o", "print-quality=5"}, {"APTMODE=ON"}},
        {"q", {}, {"APTMODE=ON", "RENDERMODE=COLOR", "COLORADAPT=ON"}},
        {"q", {"-o", "ColorModel=FullColor"}, {"RENDERMODE=COLOR", "COLORADAPT=OFF"}},
        {"q", {"-o", "ColorModel=RGB"}, {"RENDERMODE=COLOR", "COLORADAPT=ON"}},
        {"q", {"-o", "print-color-mode=auto"}, {"RENDERMODE=COLOR", "COLORADAPT=ON"}},
        {"normal", {}, {"APTMODE=OFF"}},
        {"normal", {"-o", "print-quality=5"}, {"APTMODE=ON"}},
        {"high", {"-o", "print-quality=4"}, {"APTMODE=OFF"}},
        {"high", {"-o", "cupsPrintQuality=Normal"}, {"APTMODE=OFF"}},
        {"grey", {"-o", "ColorModel=FullColor"}, {"RENDERMODE=COLOR", "COLORADAPT=OFF"}},
        {"grey", {"-o", "print-color-mode=color"}, {"RENDERMODE=COLOR", "COLORADAPT=OFF"}},
        {"grey", {}, {"RENDERMODE=GRAYSCALE"}},
    };
    for (const Case& c : cases) {
        Job job = PrintAndRead("red.pdf", c.options, nullptr, c.queue);
        std::string options;
        for (const std::string& option : c.options) options += " " + option;
        for (const char* line : c.lines) {
            EXPECT_TRUE(HasLine(job, line)) << c.queue << options << ": " << line << "\n" << job.header;
        }
    }
}

// The page log counts the sides printed: a blank page left out is not
// counted.
TEST_F(SchedulerRuleTest, ThePageLogCountsTheSidesPrinted) {
    MakePdf("%!PS\n<< /PageSize [595 842] >> setpagedevice\n0 642 200 200 rectfill showpage\nshowpage\n"
            "0 0 200 200 rectfill 395 0 200 200 rectfill showpage\n",
            scheduler.Path("blank-middle.pdf"));
    struct Case {
        std::vector<std::string> options;
        const char* sides;
        const char* logged;
    };
    const Case cases[] = {
        {{"-o", "ZXSkipBlank=ON"}, "1 3", "total 2"},
        {{}, "1 W 3", "total 3"},
    };
    for (const Case& c : cases) {
        std::string id;
        Job job = PrintAndRead("blank-middle.pdf", c.options, &id);
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(Sides(job), c.sides);
        // cupsd writes "printer user job-id [date time] total count ..." when
        // the job ends.
        const std::string number = id.substr(id.rfind('-') + 1);
        std::vector<std::string> entries;
        auto read = [&] {
            entries.clear();
            std::ifstream file(scheduler.Path("log/page_log"));
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // Only whole lines: cupsd may be writing the last one.
            std::istringstream log(text.substr(0, text.rfind('\n') + 1));
            for (std::string line; std::getline(log, line);) {
                std::istringstream fields(line);
                std::string printer, user, jobId, date, zone, page, count;
                fields >> printer >> user >> jobId >> date >> zone >> page >> count;
                if (printer == "q" && jobId == number) entries.push_back(page + " " + count);
            }
            return !entries.empty() && entries.back().starts_with("total ");
        };
        ASSERT_TRUE(WaitUntil(read)) << "no total in the page log for job " << id;
        EXPECT_EQ(entries, std::vector<std::string>{c.logged}) << c.sides;
    }
}

// What IPP clients of the queue see, as the scheduler derives it from the
// PPD: both print qualities, one standard keyword per media type, and the
// output bins.
TEST_F(SchedulerRuleTest, IppClientsOfTheQueueSeeTheQualitiesMediaTypesAndBins) {
    ASSERT_FALSE(FindTool("ipptool").empty()) << "ipptool";
    WriteFileBytes(scheduler.Path("attrs.test"),
                   "{\n NAME \"Lists\"\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
                   " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                   " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes all\n STATUS successful-ok\n"
                   " DISPLAY print-quality-supported\n DISPLAY media-type-supported\n"
                   " DISPLAY output-bin-supported\n DISPLAY output-bin-default\n}\n");
    RunResult result = RunProgram(FindTool("ipptool"),
                                  {"-t", "ipp://127.0.0.1:" + std::to_string(scheduler.Port()) + "/printers/q",
                                   scheduler.Path("attrs.test")});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    auto displayed = [&](const std::string& name) {
        std::size_t at = result.out.find(name + " (");
        if (at == std::string::npos) return std::string();
        at = result.out.find(") = ", at);
        return result.out.substr(at + 4, result.out.find('\n', at) - at - 4);
    };
    EXPECT_EQ(displayed("print-quality-supported"), "normal,high");
    EXPECT_EQ(displayed("media-type-supported"),
              "stationery,stationery-lightweight,stationery-heavyweight,stationery-extra-heavyweight,stationery-bond,"
              "stationery-recycled,envelope,envelope-lightweight,envelope-heavyweight,cardstock,labels");
    EXPECT_EQ(displayed("output-bin-supported"), "auto,face-down");
    EXPECT_EQ(displayed("output-bin-default"), "auto");
}

}  // namespace
