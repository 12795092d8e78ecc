/*
 * Turns the samples collected for each command into two printed tables. Commands sit in one flat
 * list, and each target looks up its two sides by kind, tool, mode and copies, then compares them
 * round by round. Sample i of every command must therefore come from round i, and nothing here may
 * reorder the stored samples. A ratio target with one side absent is left out and does not count
 * as missed.
 */
#include "bench-report.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kMemoryAllowance = 32 * kMiB;  // above one raw page

// The command of `kind`, `tool`, `mode` and `copies`, or nullptr.
const BenchCommand* Find(const std::vector<BenchCommand>& commands, const std::string& kind,
                         const std::string& tool, const std::string& mode, int copies) {
    // The first match wins. The result points into the caller's vector, so it holds only while
    // that vector is left unchanged.
    for (const BenchCommand& command : commands) {
        if (command.kind == kind && command.tool == tool && command.mode == mode && command.copies == copies) {
            return &command;
        }
    }
    return nullptr;
}

// The median over the rounds of a's time divided by b's time.
double PairedRatio(const BenchCommand& a, const BenchCommand& b) {
    std::vector<double> ratios;
    // Times 2, 3, 10 against 1, 2, 4 give ratios 2, 1.5 and 2.5, so the result is 2, while
    // dividing the two medians would give 1.5. Only rounds that both commands have are paired, and
    // a zero divisor drops its round.
    std::size_t rounds = std::min(a.seconds.size(), b.seconds.size());
    for (std::size_t i = 0; i < rounds; ++i) {
        if (b.seconds[i] > 0) ratios.push_back(a.seconds[i] / b.seconds[i]);
    }
    return Median(ratios);
}

// Prints one target line. Returns 1 when the target is missed, else 0.
int Target(const std::string& what, double ratio, double limit) {
    // The comparison uses the unrounded ratio, so 0.804 against 0.8 prints as 0.80 and is still
    // MISSED. A ratio equal to the limit is met.
    bool met = ratio <= limit;
    std::printf("  %-44s %6.2f   <= %.2f  %s\n", what.c_str(), ratio, limit, met ? "met" : "MISSED");
    return met ? 0 : 1;
}

// The page kinds of `commands`, in their order.
std::vector<std::string> Kinds(const std::vector<BenchCommand>& commands) {
    std::vector<std::string> kinds;
    for (const BenchCommand& command : commands) {
        if (std::find(kinds.begin(), kinds.end(), command.kind) == kinds.end()) kinds.push_back(command.kind);
    }
    return kinds;
}

}  // namespace

std::string BenchCommand::Label() const {
    std::string label = tool;
    if (!mode.empty()) label += " " + mode;
    // Only the filter runs with different copy counts, so only its label needs the count to stay
    // distinct in the tables.
    if (tool == "zxfilter") label += copies > 1 ? " x" + std::to_string(copies) + " uncoll." : " x1";
    return label;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    // Sorts the by-value copy. The caller's samples stay in round order, which PairedRatio depends
    // on.
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    // For an even count, the two middle values are averaged: 1, 2, 4, 8 has middle 2 and gives (2
    // + 4) / 2 = 3.
    return (values[middle - 1] + values[middle]) / 2;
}

void PrintMedians(const std::vector<BenchCommand>& commands, double pageBytes) {
    std::printf("%-6s %-26s %9s %9s %9s %10s %10s\n", "page", "command", "median s", "min s",
                "in MB/s", "maxRSS MiB", "out MB");
    for (const BenchCommand& command : commands) {
        // Without a sample, min_element and max_element would return end(), which must not be
        // dereferenced. The memory list needs an entry whenever the time list has one.
        if (command.seconds.empty()) continue;
        double median = Median(command.seconds);
        double fastest = *std::min_element(command.seconds.begin(), command.seconds.end());
        long rss = *std::max_element(command.maxRssKiB.begin(), command.maxRssKiB.end());
        // Throughput and output size use MB of 1,000,000 bytes, memory uses MiB. A page of
        // 100,000,000 bytes with a median of 0.05 s prints 2000 MB/s.
        std::printf("%-6s %-26s %9.4f %9.4f %9.0f %10.1f %10.2f\n", command.kind.c_str(),
                    command.Label().c_str(), median, fastest, pageBytes / 1e6 / median,
                    static_cast<double>(rss) / 1024.0, static_cast<double>(command.outputBytes) / 1e6);
    }
    std::printf("(in MB/s: bytes of one input page per second of wall time; with 3 copies the\n"
                " filter prints each page three times, so the figure is per input page)\n");
}

int PrintTargets(const std::vector<BenchCommand>& commands, double rawPageBytes) {
    int missed = 0;
    std::printf("Targets (ratios of wall times, median of the per-round ratios):\n");
    for (const std::string& kind : Kinds(commands)) {
        for (const char* mode : {"colour", "mono"}) {
            const BenchCommand* filter = Find(commands, kind, "zxfilter", mode, 1);
            const BenchCommand* cups = Find(commands, kind, "libcups", mode, 1);
            // The libcups commands are absent when no writer is configured, and these lines then
            // disappear from the table.
            if (filter != nullptr && cups != nullptr) {
                missed += Target(kind + " " + mode + ": zxfilter / libcups writer", PairedRatio(*filter, *cups),
                                 0.8);
            }
        }
    }
    for (const char* mode : {"colour", "mono"}) {
        const BenchCommand* filter = Find(commands, "text", "zxfilter", mode, 1);
        // The pipe copy is stored with an empty mode, so both filter modes are compared with the
        // same samples. Without a text page neither line is printed.
        const BenchCommand* pipe = Find(commands, "text", "pipe copy", "", 1);
        if (filter != nullptr && pipe != nullptr) {
            missed += Target(std::string("text ") + mode + ": zxfilter / pipe copy", PairedRatio(*filter, *pipe),
                             1.5);
        }
    }
    for (const std::string& kind : Kinds(commands)) {
        for (const char* mode : {"colour", "mono"}) {
            const BenchCommand* one = Find(commands, kind, "zxfilter", mode, 1);
            const BenchCommand* three = Find(commands, kind, "zxfilter", mode, 3);
            if (one != nullptr && three != nullptr) {
                // The three-copy run is the numerator: if one copy takes 0.10 s, three may take up
                // to 0.32 s.
                missed += Target(kind + " " + mode + ": zxfilter 3 copies / 1 copy", PairedRatio(*three, *one),
                                 3.2);
            }
        }
    }
    // A page of 4960 x 7016 pixels has 104,398,080 raw bytes, about 99.6 MiB, which makes the
    // limit about 131.6 MiB.
    double limit = rawPageBytes + kMemoryAllowance;
    long peak = 0;
    std::string peakLabel;
    std::string peakKind;
    for (const BenchCommand& command : commands) {
        if (command.tool != "zxfilter") continue;
        // Takes the maximum over all kinds, modes, copy counts and rounds, not a median, so a
        // single run above the limit misses the target. On a tie the earlier command keeps the
        // label.
        for (long rss : command.maxRssKiB) {
            if (rss > peak) {
                peak = rss;
                peakLabel = command.Label();
                peakKind = command.kind;
            }
        }
    }
    double peakBytes = static_cast<double>(peak) * 1024.0;
    bool memoryMet = peakBytes <= limit;
    std::printf("  %-44s %6.1f   <= %.1f  %s\n", "zxfilter peak memory, MiB", peakBytes / kMiB, limit / kMiB,
                memoryMet ? "met" : "MISSED");
    std::printf("    (largest maximum RSS of all filter runs, %s on the %s page;\n"
                "     limit: one raw page of %.1f MiB + 32 MiB)\n",
                peakLabel.c_str(), peakKind.c_str(), rawPageBytes / kMiB);
    if (!memoryMet) ++missed;
    return missed;
}
