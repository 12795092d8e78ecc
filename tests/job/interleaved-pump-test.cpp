// Two renderers' pages passed on in turn, with pages that may be left out
// when blank: each call takes one page from a renderer's pipe, and the next
// page of that pipe must still be there for the next call.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "interleaved-pump.h"
#include "page-pump.h"
#include "test-pipe.h"

namespace {

constexpr long kWidth = 10;
constexpr long kHeight = 4;

// Page `number`: white when `white`, else every byte is the page's number.
std::string Page(int number, bool white) {
    return PpmHeader(kWidth, kHeight) + std::string(kWidth * kHeight * 3, white ? '\xFF' : static_cast<char>(number));
}

// A pipe that holds `bytes` (small enough for it), its write end closed.
void Fill(TestPipe& pipe, const std::string& bytes) {
    ASSERT_EQ(::write(pipe.write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pipe.CloseWrite();
}

TEST(InterleavedPumpTest, PagesThatMayBeLeftOutLeaveTheNextPageInItsPipe) {
    // Pages 1..5 of a document; 3 is white. Every page is in its pipe before
    // the pump starts, so a read past a page's end would take the next one.
    TestPipe odd, even, out;
    Fill(odd, Page(1, false) + Page(3, true) + Page(5, false));
    Fill(even, Page(2, false) + Page(4, false));
    std::atomic<bool> cancelled{false};
    std::vector<bool> sent;
    PumpHooks hooks;
    hooks.mayDropBlank = [](long page) { return page == 3; };
    hooks.afterPage = [&](bool wasSent, std::string&) {
        sent.push_back(wasSent);
        return true;
    };
    long pages = 0;
    std::string error;
    PumpResult result = PumpInterleaved(odd.read, even.read, out.write, kWidth, kHeight, cancelled, hooks, pages, error);
    out.CloseWrite();
    ASSERT_EQ(result, PumpResult::Done) << error;
    EXPECT_EQ(pages, 5);
    EXPECT_EQ(sent, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_TRUE(out.ReadAll() == Page(1, false) + Page(2, false) + Page(4, false) + Page(5, false));
}

}  // namespace
