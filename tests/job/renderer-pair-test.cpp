// Two renderers at once, as both front ends run them, with stand-ins for
// Ghostscript: after a page that ends early the renderer whose page it was
// is the one whose failure is reported, and the other one is stopped, its
// end no failure.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "process-runner.h"
#include "renderer-pair.h"
#include "test-pipe.h"

namespace {

constexpr long kWidth = 10;
constexpr long kHeight = 4;

// A stand-in for gs: the pages of its parity as $ZXTEST_ODD or
// $ZXTEST_EVEN says, a word each: "page" (whole), "cut" (half of one),
// "fail" (exit 3).
constexpr const char* kFakeRenderer = R"(#!/bin/sh
case "$*" in *PageList=even*) script=$ZXTEST_EVEN ;; *) script=$ZXTEST_ODD ;; esac
for step in $script; do
    case $step in
        page) printf 'P6\n10 4\n255\n'; head -c 120 /dev/zero ;;
        cut) printf 'P6\n10 4\n255\n'; head -c 60 /dev/zero ;;
        fail) exit 3 ;;
    esac
done
exit 0
)";

TEST(RendererPairTest, TheRendererOfTheBadPageIsTheOneReported) {
    TempDir dir;
    const std::string fake = dir / "fake-gs";
    std::ofstream(fake) << kFakeRenderer;
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    ::setenv("ZXCUPS_GS", fake.c_str(), 1);
    ::unsetenv("ZXCUPS_RENDER");
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    struct Case {
        const char* odd;
        const char* even;
        PumpResult pump;
        long pages;
        std::string error;
    };
    const Case kCases[] = {
        // Page 3, the odd renderer's second, ends early and that renderer
        // failed: its failure is the job's.
        {"page cut fail", "page", PumpResult::BadInput, 2,
         "Ghostscript failed to render the document (status 3)"},
        // Page 2, the even renderer's first, ends early and that renderer
        // ended well: the page is reported; the odd one, stopped, failed
        // no job.
        {"page fail", "cut", PumpResult::BadInput, 1, "Page 2 ends early"},
        {"page page", "page", PumpResult::Done, 3, ""},
        {"page page", "page fail", PumpResult::Done, 3, "Ghostscript failed to render the document (status 3)"},
    };
    for (const Case& c : kCases) {
        ::setenv("ZXTEST_ODD", c.odd, 1);
        ::setenv("ZXTEST_EVEN", c.even, 1);
        TestPipe out;
        std::string passed;
        std::thread reader([&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(out.read, buffer, sizeof buffer)) > 0;) passed.append(buffer, n);
        });
        RenderRequest request{dir / "document.pdf", 150, kWidth, kHeight, {}};
        std::atomic<bool> cancelled{false};
        std::atomic<pid_t> oddSlot{0}, evenSlot{0};
        RendererPairResult result =
            RenderWithTwoRenderers(request, out.write, cancelled, {}, {&oddSlot, &evenSlot}, nullptr);
        out.CloseWrite();
        reader.join();
        const std::string name = std::string(c.odd) + " / " + c.even;
        EXPECT_EQ(result.pump, c.pump) << name;
        EXPECT_EQ(result.pages, c.pages) << name;
        EXPECT_EQ(result.error, c.error) << name;
        EXPECT_EQ(static_cast<bool>(result), c.error.empty()) << name;
        EXPECT_EQ(oddSlot.load(), 0) << name;
        EXPECT_EQ(evenSlot.load(), 0) << name;
    }
    for (const char* name : {"ZXCUPS_GS", "ZXTEST_ODD", "ZXTEST_EVEN", "TMPDIR"}) ::unsetenv(name);
}

}  // namespace
