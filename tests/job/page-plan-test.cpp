// How a job's pages become sides is planned from the settings the job's
// setup holds, as BuildJobRc read them, never from the rc rows by name.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>

#include "cups-test-support.h"
#include "job-choices.h"
#include "page-feed.h"
#include "process-runner.h"

namespace {

class PagePlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyModelData(dir.path());
        ::setenv("ZXDATADIR", dir.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("ZXDATADIR"); }

    TempDir dir;
};

TEST_F(PagePlanTest, SidesComeFromTheJobsSetup) {
    struct Case {
        std::vector<JobOption> options;
        int copies;
        bool duplex, skipBlank, reverse;  // the setup BuildJobRc makes
        bool dropBlank;                    // blank pages left out by the feeder
        bool warned;                       // skipping blank pages is not applied
    };
    const Case kCases[] = {
        {{{"sides", "one-sided"}}, 1, false, false, false, false, false},
        {{{"sides", "two-sided-long-edge"}}, 1, true, false, false, false, false},
        {{{"sides", "two-sided-short-edge"}, {"zx-skip-blank", "ON"}}, 2, true, true, false, true, false},
        {{{"sides", "two-sided-long-edge"}, {"zx-skip-blank", "ON"}, {"zx-reverse", "ON"}}, 1, true, true, true,
         false, true},
        {{{"sides", "one-sided"}, {"zx-skip-blank", "ON"}, {"collate", "true"}}, 2, false, true, false, false, false},
    };
    for (const Case& c : kCases) {
        std::array<RcParam, kParamCount> rows{};
        RcInfo info{{}, kParamCount, rows.data()};
        JobChoices choices;
        choices.model = "xy100";
        choices.jobOptions = c.options;
        choices.jobOptions.push_back({"collate", "true"});
        choices.copies = c.copies;
        JobSetup setup;
        ASSERT_EQ(BuildJobRc(choices, info, setup), "");
        const std::string name = c.options.front().value + (c.skipBlank ? " skip" : "") + (c.reverse ? " rev" : "");
        EXPECT_EQ(setup.duplex, c.duplex) << name;
        EXPECT_EQ(setup.skipBlank, c.skipBlank) << name;
        EXPECT_EQ(setup.reverse, c.reverse) << name;
        // The rows themselves no longer decide: a table with no current
        // items plans the same.
        std::array<RcParam, kParamCount> emptyRows{};
        RcInfo empty{{}, kParamCount, emptyRows.data()};
        ResetRcInfo(empty);
        for (int id = 0; id < kParamCount; ++id) emptyRows[static_cast<std::size_t>(id)].nIndex = -1;
        for (RcInfo* table : {&info, &empty}) {
            std::string warning;
            PagePlan plan = PlanPages(setup, *table, 0, 1, warning);
            EXPECT_EQ(plan.duplex, c.duplex) << name;
            EXPECT_EQ(plan.reverse, c.reverse) << name;
            EXPECT_EQ(plan.passes, c.copies) << name;
            EXPECT_EQ(plan.dropBlank, c.dropBlank) << name;
            EXPECT_EQ(!warning.empty(), c.warned) << name << ": " << warning;
        }
    }
}

}  // namespace
