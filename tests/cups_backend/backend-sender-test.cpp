// What zxsocket sends of a job, without a printer: zxfilter's job fed in
// any pieces goes out under the job's own name (header and trailer), and
// after a drop the job from any page on, or whole again, as libcups
// decodes it; a job from standard input is kept for that in an unnamed
// file.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>

#include "backend-run.h"
#include "filter-fixture.h"
#include "job-name.h"
#include "job-progress.h"
#include "job-sender.h"
#include "unique-handle.h"

namespace {

using zxsocket::JobKeeper;
using zxsocket::JobSender;

constexpr const char* kName = "41@host Report";

// Everything the sender gives now, taken `piece` bytes at a time.
std::string Drain(JobSender& sender, std::size_t piece) {
    std::string out;
    for (std::string_view pending = sender.Pending(); !pending.empty(); pending = sender.Pending()) {
        const std::size_t count = std::min(piece, pending.size());
        out.append(pending.substr(0, count));
        sender.Sent(count);
    }
    return out;
}

// `job` with its name "Report" on the JOB NAME and EOJ lines replaced
// (its SET JOBNAME, the panel's title, stays).
std::string Renamed(std::string job) {
    for (const std::string line : {"@PJL JOB NAME=", "@PJL EOJ NAME="}) {
        const std::string from = line + "\"Report\"";
        const std::size_t at = job.find(from);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos) job.replace(at, from.size(), line + "\"" + kName + "\"");
    }
    return job;
}

class JobSenderTest : public FilterTest {
protected:
    // A job of three different pages named "Report".
    std::string MakeJob() {
        RunOptions options = Options();
        options.env["TITLE"] = "Report";
        std::string input;
        for (int seed : {1, 2, 3}) input += Page::Pattern(width, height, seed).Ppm();
        RunResult run = Run(input, options);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    // A sender for standard input, its bytes kept in TMPDIR.
    JobSender StreamSender() {
        std::string error;
        JobKeeper keeper = JobKeeper::ForStream(error);
        EXPECT_EQ(error, "");
        return JobSender(kName, std::move(keeper), error);
    }
    // `job` given to `sender` in pieces of `piece`, sent as it comes.
    std::string SendAll(JobSender& sender, const std::string& job, std::size_t piece) {
        std::string out;
        for (std::size_t at = 0; at < job.size(); at += piece) {
            sender.Take(std::string_view(job).substr(at, piece));
            out += Drain(sender, 5);
        }
        sender.EndInput();
        out += Drain(sender, 5);
        EXPECT_TRUE(sender.done());
        return out;
    }
};

TEST_F(JobSenderTest, SendsTheJobUnderItsOwnNameInAnyPieces) {
    const std::string job = MakeJob();
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, job.size()}) {
        SCOPED_TRACE(piece);
        JobSender sender = StreamSender();
        EXPECT_TRUE(SendAll(sender, job, piece) == Renamed(job));
        EXPECT_EQ(sender.sidesSentHere(), 3);
        EXPECT_FALSE(sender.blind());
    }
}

// After a drop: the job from each page on, a whole job of its own as
// libcups decodes it, or again whole; nothing once every page printed.
TEST_F(JobSenderTest, GoesOnFromAnyPageOrWhole) {
    const std::string job = MakeJob();
    const Job parsed = ParseJob(job);
    ASSERT_EQ(parsed.pages.size(), 3u);
    WriteFileBytes(dir / "job.prn", job);
    UniqueFd file(::open((dir / "job.prn").c_str(), O_RDONLY | O_CLOEXEC));
    struct Input {
        const char* what;
        bool fromFile;
    };
    for (Input input : {Input{"standard input", false}, Input{"a job file", true}}) {
        SCOPED_TRACE(input.what);
        JobSender sender = input.fromFile ? JobSender(kName, JobKeeper::ForFile(file.get()), "") : StreamSender();
        (void)SendAll(sender, job, 1000);
        for (std::size_t first = 0; first < 3; ++first) {
            ASSERT_TRUE(sender.From(first));
            EXPECT_FALSE(sender.AllPrinted(first));
            const Job rest = ParseJob(Drain(sender, 4096));
            ASSERT_EQ(rest.pages.size(), 3 - first);
            for (std::size_t i = 0; i < rest.pages.size(); ++i) {
                EXPECT_EQ(rest.pages[i].pixels, parsed.pages[first + i].pixels) << i;
            }
            EXPECT_NE(rest.header.find(std::string("@PJL JOB NAME=\"") + kName + "\"\n"), std::string::npos);
            EXPECT_EQ(sender.base(), first);
            EXPECT_EQ(sender.sidesSentHere(), static_cast<long>(3 - first));
        }
        EXPECT_TRUE(sender.AllPrinted(3));
        ASSERT_TRUE(sender.Whole());
        EXPECT_TRUE(Drain(sender, 4096) == Renamed(job));
    }
}

// A job that could not be kept is not sent again.
TEST_F(JobSenderTest, AJobNotKeptIsNotSentAgain) {
    const std::string job = MakeJob();
    std::string error = "TMPDIR is full";
    JobSender sender(kName, JobKeeper(), error);
    EXPECT_TRUE(SendAll(sender, job, 4096) == Renamed(job));
    EXPECT_FALSE(sender.From(1));
    EXPECT_FALSE(sender.Whole());
    EXPECT_EQ(sender.notKept(), "TMPDIR is full");
}

// The job's file in TMPDIR has no name: nothing is left there.
TEST_F(JobSenderTest, TheKeptJobLeavesNothingInTmpdir) {
    const std::string tmp = dir / "keep";
    std::filesystem::create_directory(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    {
        JobSender sender = StreamSender();
        (void)SendAll(sender, MakeJob(), 4096);
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    ::unsetenv("TMPDIR");
}

TEST(BackendResendTest, PausesGrowFromOneToEightSeconds) {
    using std::chrono::seconds;
    const seconds expected[] = {seconds{1}, seconds{2}, seconds{4}, seconds{8}, seconds{8}};
    for (int resend = 1; resend <= zxpjl::kMaxResends; ++resend) {
        EXPECT_EQ(zxpjl::ResendPause(resend), expected[resend - 1]) << resend;
    }
    EXPECT_EQ(zxpjl::kMaxResends, 5);
}

TEST(BackendJobNameTest, UniqueFirstCleanAndBounded) {
    struct Case {
        std::string title, name;
    };
    const std::string long80(80, 'x');
    const Case cases[] = {
        {"report", "12@host report"},
        {"", "12@host"},
        {"say \"hi\"\t\x01now", "12@host say hinow"},
        {long80, "12@host " + long80.substr(0, 72)},
        // Cut before a character of two bytes that would end at byte 81.
        {std::string(71, 'y') + "\xC3\xA9", "12@host " + std::string(71, 'y')},
    };
    for (const Case& c : cases) EXPECT_EQ(zxpjl::PrinterJobName("12", "host", c.title), c.name) << c.title;
}

}  // namespace
