// A job stream split at its parts: real zxfilter jobs fed in any pieces,
// the rest of a job after side N and a cancelled job's end read back by
// libcups and zxjobinfo, malformed streams, and the printer's page count
// at a job's end checked before it counts.
#include <gtest/gtest.h>

#include <filesystem>

#include "filter-fixture.h"
#include "job-pages.h"
#include "job-stream.h"

namespace {

using zxpjl::JobStream;

// The offsets of every page header in `job` (after its PJL header).
std::vector<uint64_t> PageHeaderOffsets(const std::string& job) {
    const std::string mark("PwgRaster\0", 10);
    std::vector<uint64_t> offsets;
    for (std::size_t at = job.find(mark); at != std::string::npos; at = job.find(mark, at + 1)) offsets.push_back(at);
    return offsets;
}

JobStream FeedInPieces(const std::string& job, std::size_t piece) {
    JobStream stream;
    for (std::size_t at = 0; at < job.size(); at += piece) {
        EXPECT_TRUE(stream.Feed(std::string_view(job).substr(at, piece))) << stream.fault();
    }
    return stream;
}

class JobStreamTest : public FilterTest {
protected:
    // A job of four pages (patterns and a solid page, for literal runs,
    // repeats and line repeats), named "Report".
    std::string MakeJob(const std::string& rc = "") {
        WriteRc(rc);
        RunOptions options = Options();
        options.env["TITLE"] = "Report";
        std::string input;
        for (int seed : {1, 2, 3}) input += Page::Pattern(width, height, seed).Ppm();
        input += Page::Solid(width, height, 255, 255, 255).Ppm();
        RunResult run = Run(input, options);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    // zxjobinfo's report of `job`.
    RunResult Inspect(const std::string& job) {
        const std::string path = dir / "inspected.prn";
        WriteFileBytes(path, job);
        return RunProgram(ZXJOBINFO_PATH, {path});
    }
};

TEST_F(JobStreamTest, SplitsAZxfilterJobAtItsPagesInAnyPieces) {
    const std::string job = MakeJob();
    const Job parsed = ParseJob(job);
    ASSERT_EQ(parsed.pages.size(), 4u);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, job.size()}) {
        JobStream stream = FeedInPieces(job, piece);
        EXPECT_TRUE(stream.complete()) << piece << ": " << stream.fault();
        EXPECT_EQ(stream.header(), parsed.header) << piece;
        EXPECT_EQ(stream.trailer(), parsed.trailer) << piece;
        EXPECT_EQ(stream.jobName(), "Report");
        EXPECT_FALSE(stream.duplex());
        EXPECT_FALSE(stream.cancelled());
        EXPECT_EQ(stream.pageStarts(), PageHeaderOffsets(job)) << piece;
        EXPECT_EQ(stream.pagesDone(), 4u) << piece;
        EXPECT_EQ(stream.pagesEnd(), job.size() - parsed.trailer.size()) << piece;
        EXPECT_EQ(stream.PageEnd(3), job.size() - parsed.trailer.size());
    }
}

// The rest of the job after each page: a job of its own, with the pages
// after it and nothing else, as libcups decodes them.
TEST_F(JobStreamTest, RestOfJobHoldsTheRemainingPagesUnderTheJobsHeader) {
    const std::string job = MakeJob();
    const Job parsed = ParseJob(job);
    JobStream stream = FeedInPieces(job, job.size());
    for (std::size_t first : {0u, 1u, 3u}) {
        std::optional<zxpjl::JobRest> rest = zxpjl::RestOfJob(stream, first, "Report (2)");
        ASSERT_TRUE(rest) << first;
        const std::string resumed = rest->head + job.substr(rest->from);
        const Job again = ParseJob(resumed);
        EXPECT_EQ(again.header, zxpjl::RenameJob(parsed.header, "Report (2)"));
        EXPECT_EQ(again.trailer, parsed.trailer);
        ASSERT_EQ(again.pages.size(), 4u - first) << first;
        for (std::size_t i = 0; i < again.pages.size(); ++i) EXPECT_EQ(again.pages[i], parsed.pages[first + i]);
        EXPECT_EQ(Inspect(resumed).status, 0) << Inspect(resumed).out;
    }
    EXPECT_FALSE(zxpjl::RestOfJob(stream, 4, "Report"));
    EXPECT_EQ(zxpjl::RestOfJob(stream, 1, "Report")->head, parsed.header + "RaS2");  // its own name: as it was
    // After the last page begun, while more may come: the next one.
    JobStream partial;
    ASSERT_TRUE(partial.Feed(std::string_view(job).substr(0, stream.pageStarts()[2] + 5)));
    std::optional<zxpjl::JobRest> next = zxpjl::RestOfJob(partial, 2, "Report");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->from, stream.pageStarts()[2]);
    EXPECT_FALSE(zxpjl::RestOfJob(partial, 3, "Report"));
}

// A cancel at a page boundary: zxfilter's end of a cancelled job follows,
// and zxjobinfo reads a well-formed cancelled job.
TEST_F(JobStreamTest, CancelEndAtAPageBoundaryIsAWellFormedCancelledJob) {
    const std::string job = MakeJob();
    JobStream stream = FeedInPieces(job, job.size());
    for (std::size_t pages : {0u, 2u}) {
        const uint64_t cut = pages == 0 ? stream.header().size() : stream.pageStarts()[pages];
        const std::string cancelled = job.substr(0, cut) + zxpjl::CancelEnd(stream);
        RunResult info = Inspect(cancelled);
        EXPECT_NE(info.out.find("\nCancelled:"), std::string::npos) << pages << "\n" << info.out << info.err;
        EXPECT_TRUE(cancelled.ends_with(ParseJob(job).trailer));
        JobStream again = FeedInPieces(cancelled, 5);
        EXPECT_TRUE(again.complete() && again.cancelled()) << again.fault();
        EXPECT_EQ(again.pagesDone(), pages);
    }
    // Before its trailer came, the trailer is zxfilter's for the job's name.
    JobStream partial;
    ASSERT_TRUE(partial.Feed(std::string_view(job).substr(0, stream.pageStarts()[1])));
    EXPECT_EQ(zxpjl::CancelEnd(partial).substr(zxpjl::kJobCancelPadding), ParseJob(job).trailer);
}

// Two-sided jobs go on from a front side; never past the pages begun.
TEST_F(JobStreamTest, ResumePageIsOnASheetBoundary) {
    const std::string oneSided = MakeJob();
    const std::string twoSided = MakeJob("ZXDuplex=DuplexNoTumble\n");
    JobStream one = FeedInPieces(oneSided, oneSided.size());
    JobStream two = FeedInPieces(twoSided, twoSided.size());
    ASSERT_TRUE(two.duplex());
    struct Case {
        long printed;
        std::size_t oneSided, twoSided;
    };
    for (const Case& c : {Case{-1, 0, 0}, Case{0, 0, 0}, Case{1, 1, 0}, Case{3, 3, 2}, Case{4, 4, 4}, Case{9, 4, 4}}) {
        EXPECT_EQ(zxpjl::ResumePage(one, c.printed), c.oneSided) << c.printed;
        EXPECT_EQ(zxpjl::ResumePage(two, c.printed), c.twoSided) << c.printed;
    }
}

TEST_F(JobStreamTest, MalformedStreamsStopAtTheirFault) {
    const std::string job = MakeJob();
    JobStream stream = FeedInPieces(job, job.size());
    const std::size_t page = stream.pageStarts()[1];
    const std::size_t header = stream.header().size();
    auto replaced = [&](std::size_t at, std::string bytes) { return job.substr(0, at) + bytes + job.substr(at + bytes.size()); };
    struct Case {
        const char* what;
        std::string bytes, fault;
    };
    const Case cases[] = {
        {"no UEL", "PJL" + job, "missing UEL at byte 0"},
        {"another language", replaced(header - 10, "PCLXL\n"), "unsupported printer language"},
        {"a line without @PJL", replaced(job.find("\n@PJL SET") + 1, "X"), "PJL header line without \"@PJL\""},
        {"no sync word", replaced(header, "RaS3"), "missing sync word \"RaS2\""},
        {"a damaged page mark", replaced(page, "Pxg"), "page header without its mark at byte " + std::to_string(page)},
        {"a page of no width", replaced(page + 372, std::string(4, '\0')), "page header of a page that cannot be read"},
        {"an undefined run byte", replaced(page + 1796 + 1, "\x80"), "undefined run byte 0x80"},
        {"bytes after the trailer", job + "x", "bytes after the trailer"},
        {"a header without end", "\033%-12345X" + std::string(zxpjl::kMaxJobHeaderBytes, '@'), "PJL header longer than"},
    };
    for (const Case& c : cases) {
        JobStream bad;
        EXPECT_FALSE(bad.Feed(c.bytes)) << c.what;
        EXPECT_NE(bad.fault().find(c.fault), std::string::npos) << c.what << ": " << bad.fault();
        EXPECT_EQ(bad.part(), JobStream::Part::kFault) << c.what;
        EXPECT_FALSE(bad.Feed("more")) << c.what;
    }
}

TEST(JobNameTest, RenameJobSetsOrAddsTheJobNameLine) {
    const std::string enter = "@PJL ENTER LANGUAGE=PWGRASTER\n";
    EXPECT_EQ(zxpjl::RenameJob("\033%-12345X@PJL \n@PJL JOB NAME=\"Old\"\n" + enter, "New 1"),
              "\033%-12345X@PJL \n@PJL JOB NAME=\"New 1\"\n" + enter);
    EXPECT_EQ(zxpjl::RenameJob("\033%-12345X@PJL \n@PJL SET PAPER=A4\n" + enter, "New"),
              "\033%-12345X@PJL \n@PJL SET PAPER=A4\n@PJL JOB NAME=\"New\"\n" + enter);
    EXPECT_EQ(zxpjl::CleanJobName("a\"b\nc\xc3\xa4", 4), "abc");
    EXPECT_EQ(zxpjl::BuildTrailer(""), "\033%-12345X\033%-12345X\n");
    EXPECT_EQ(zxpjl::BuildTrailer("T"), "\033%-12345X@PJL EOJ NAME=\"T\"\n\033%-12345X\n");
}

// A printer's PAGES= counts only when it can be right: a number, at most
// the sides sent, at least the sides it reported printed.
TEST(JobPagesTest, OnlyAPlausibleCountIsTaken) {
    struct Case {
        std::optional<long> pages;
        const char* text;
        std::optional<long> taken;
        const char* why;
    };
    const Case cases[] = {
        {6, "6", 6, ""},
        {5, "5", 5, ""},
        {0, "0", std::nullopt, "PAGES=0 is fewer than the 5 sides it reported printed"},
        {2, "2", std::nullopt, "PAGES=2 is fewer than the 5 sides it reported printed"},
        {999999999, "999999999", std::nullopt, "PAGES=999999999 is more than the 6 sides sent"},
        {std::nullopt, "abc", std::nullopt, "PAGES=abc is not a page count"},
        {std::nullopt, "", std::nullopt, "PAGES=(nothing) is not a page count"},
    };
    for (const Case& c : cases) {
        zxpjl::PagesVerdict verdict = zxpjl::CheckJobPages(c.pages, c.text, 6, 5);
        EXPECT_EQ(verdict.sides, c.taken) << c.text;
        EXPECT_EQ(verdict.why, c.why) << c.text;
    }
}

}  // namespace
