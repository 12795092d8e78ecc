// The page sink hands bands to a pipe by reference: the memory of a band
// must not be rendered into again before the last reader has taken its
// bytes, also when the pages are spliced on into a second pipe.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "page-sink.h"
#include "process-runner.h"
#include "test-pipe.h"

namespace {

constexpr int kWidth = 100;    // 300 bytes a row
constexpr int kBandRows = 10;  // 3000 bytes a band: ring slots of one memory page
constexpr int kPageHeight = 200;
constexpr int kPages = 60;     // 1200 bands, many turns of the ring

// The byte at `offset` of band `band`: every band differs from the bands
// that share its slot.
uint8_t BandByte(int band, std::size_t offset) { return static_cast<uint8_t>(band * 7 + offset * 13 + offset / 256); }

std::string ExpectedStream() {
    std::string stream;
    int band = 0;
    for (int page = 0; page < kPages; ++page) {
        stream += "P6\n" + std::to_string(kWidth) + " " + std::to_string(kPageHeight) + "\n255\n";
        for (int row = 0; row < kPageHeight; row += kBandRows, ++band) {
            for (std::size_t i = 0; i < std::size_t{3} * kWidth * kBandRows; ++i) stream += static_cast<char>(BandByte(band, i));
        }
    }
    return stream;
}

// Renders the pages into `sink` as zxrender does: each band filled in the
// memory the sink gives out, then sent.
void RenderPages(PageSink& sink) {
    int band = 0;
    for (int page = 0; page < kPages; ++page) {
        ASSERT_TRUE(sink.BeginPage(kWidth, kPageHeight));
        for (int row = 0; row < kPageHeight; row += kBandRows, ++band) {
            uint8_t* memory = sink.NextBand(kBandRows);
            ASSERT_NE(memory, nullptr);
            for (std::size_t i = 0; i < std::size_t{3} * kWidth * kBandRows; ++i) memory[i] = BandByte(band, i);
            ASSERT_TRUE(sink.SendBand());
        }
    }
}



TEST(PageSinkTest, BandsSplicedOnIntoASecondPipeArriveIntact) {
    TestPipe first, second;
    ASSERT_GE(first.read, 0);
    ASSERT_GE(second.read, 0);
    // Small pipes: the ring is small and turns often.
    ASSERT_GT(::fcntl(first.write, F_SETPIPE_SZ, 16384), 0);
    const int downstream = ::fcntl(second.write, F_GETPIPE_SZ);
    ASSERT_GT(downstream, 0);

    // The relay moves the references on, as the job library's pump does.
    std::thread relay([&] {
        for (;;) {
            ssize_t moved = ::splice(first.read, nullptr, second.write, nullptr, 65536, SPLICE_F_MOVE);
            if (moved <= 0) break;
        }
        second.CloseWrite();
    });
    std::string received;
    // Small pieces, so that the pipes stay full.
    std::thread reader([&] { received = second.ReadAll(777); });

    PageSink sink(first.write, static_cast<std::size_t>(downstream));
    RenderPages(sink);
    first.CloseWrite();
    relay.join();
    reader.join();

    EXPECT_GT(sink.splicedBands(), 0u);
    EXPECT_TRUE(received == ExpectedStream()) << "the pages differ from what was rendered (" << received.size()
                                              << " bytes received)";
}

TEST(PageSinkTest, ARegularFileGetsCopiesOfTheSameBytes) {
    TempDir dir;
    const std::string path = dir / "pages.ppm";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        PageSink sink(fd, 0);
        RenderPages(sink);
        EXPECT_EQ(sink.splicedBands(), 0u);
        EXPECT_GT(sink.copiedBands(), 0u);
    }
    ::close(fd);
    EXPECT_TRUE(ReadFileBytes(path) == ExpectedStream());
}

TEST(PageSinkTest, RefusesPagesOfNoSizeOrBeyondBounds) {
    TestPipe pipe;
    PageSink sink(pipe.write, 0);
    for (auto [width, height] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{2000000, 10}}) {
        EXPECT_FALSE(sink.BeginPage(width, height)) << width << " x " << height;
    }
}

}  // namespace
