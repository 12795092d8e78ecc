// Random mutations of small good and cancelled jobs: the reader must never
// crash, read past its input or take memory from forged sizes (run it in the
// sanitizer build), and must either accept the job (whole or cancelled) or
// name a fault inside it.
#include <gtest/gtest.h>

#include <charconv>
#include <optional>

#include "jobinfo-fixture.h"

namespace {

// The offset in a fault line "<what> at byte <n>[ (page <p>[, row <r>])]",
// or nothing when the line has another form.
std::optional<uint64_t> FaultOffset(std::string_view line) {
    std::size_t at = line.rfind(" at byte ");
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = line.substr(at + 9);
    uint64_t offset = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), offset);
    if (error != std::errc() || end == rest.data()) return std::nullopt;
    std::string_view place(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
    if (place.empty()) return offset;
    if (!place.starts_with(" (page ") || !place.ends_with(")")) return std::nullopt;
    for (char c : place.substr(7, place.size() - 8)) {
        if ((c < '0' || c > '9') && c != ',' && c != ' ' && c != 'r' && c != 'o' && c != 'w') return std::nullopt;
    }
    return offset;
}

class Mutator {
public:
    explicit Mutator(uint32_t seed) : state_(seed) {}

    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : Next() % n; }

    // Applies one to four random edits to `job`.
    void Mutate(std::string& job) {
        for (int edits = 1 + static_cast<int>(Below(4)); edits > 0; --edits) {
            std::size_t at = Below(job.size() + 1);
            switch (Below(7)) {
                case 0: if (at < job.size()) job[at] = static_cast<char>(Next()); break;
                case 1: if (at < job.size()) job[at] ^= static_cast<char>(1u << Below(8)); break;
                case 2: job.insert(at, Below(8) + 1, static_cast<char>(Next())); break;
                case 3: job.erase(at, Below(16) + 1); break;
                case 4: job.resize(at); break;
                case 5: {
                    // A big-endian number somewhere, often huge or zero.
                    if (at + 4 > job.size()) break;
                    static constexpr uint32_t kValues[] = {0, 1, 3, 8, 18, 19, 24, 0x7fffffff, 0xffffffff};
                    uint32_t value = Below(2) ? kValues[Below(std::size(kValues))] : Next();
                    for (int i = 0; i < 4; ++i) job[at + i] = static_cast<char>(value >> (24 - 8 * i));
                    break;
                }
                default: {
                    std::size_t from = Below(job.size()), length = Below(64) + 1;
                    job.insert(at, job.substr(from, length));
                    break;
                }
            }
        }
    }

private:
    uint32_t state_;
};

TEST(JobInfoFuzz, MutatedJobsAreAcceptedOrFaultedNeverCrash) {
    RgbPage pattern{6, 4, {}};
    for (int i = 0; i < 72; ++i) pattern.rgb.push_back(static_cast<uint8_t>(i * 7));
    RgbPage white{6, 4, std::vector<uint8_t>(72, 255)};
    JobMaker maker;
    const std::vector<std::string> seeds = {
        maker.Make({pattern, white}, "", "fuzz"),
        maker.Make({white, pattern}, "ZXMonoColor=Mono\nCopies=2\nCollate=OFF\n"),
        maker.Make({RgbPage::Mixed(40, 30, 1)}, "ZXDuplex=DuplexNoTumble\n"),
        // Cancelled: the padding before the sync word, and between pages.
        maker.MakeCancelled({pattern, white}, 2, ""),
        maker.MakeCancelled({pattern, white, pattern}, 3, "", "fuzz"),
    };

    Mutator mutator(12345);
    int accepted = 0, cancelled = 0, faulted = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string job = seeds[round % seeds.size()];
        mutator.Mutate(job);
        CollectSink sink;
        sink.wantPixels = round % 2 == 0;
        JobResult result = ReadFromMemory(job, sink);
        switch (result.status) {
            case JobStatus::kOk:
                ++accepted;
                EXPECT_TRUE(sink.ended);
                EXPECT_EQ(sink.totals.jobBytes, job.size());
                EXPECT_EQ(sink.totals.pages, sink.infos.size());
                EXPECT_FALSE(sink.padding);
                break;
            case JobStatus::kCancelled:
                ++cancelled;
                EXPECT_TRUE(sink.ended);
                EXPECT_EQ(sink.totals.jobBytes, job.size());
                EXPECT_EQ(sink.totals.pages, sink.infos.size());
                EXPECT_EQ(sink.totals.cancelPadding, sink.padding);
                EXPECT_LE(sink.padding.value_or(UINT64_MAX), job.size() - 5768);
                EXPECT_LE(sink.infos.size(), sink.pagesBeforePadding + 1);
                break;
            case JobStatus::kMalformed:
                ++faulted;
                EXPECT_FALSE(sink.ended);
                EXPECT_LE(FaultOffset(result.message).value_or(UINT64_MAX), job.size()) << result.message;
                break;
            case JobStatus::kOutputFailed:
                // Only a forged width too large to decode into a row.
                EXPECT_TRUE(sink.wantPixels);
                EXPECT_NE(result.message.find("too wide to decode"), std::string::npos) << result.message;
                break;
            case JobStatus::kReadFailed:
                ADD_FAILURE() << "read failure from memory: " << result.message;
                break;
        }
    }
    // Every outcome occurs, so the loop exercises more than the first check.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(faulted, 0);
}

}  // namespace
