#include "job-reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "row-decoder.h"

namespace {

constexpr std::string_view kUel = "\033%-12345X";
constexpr std::string_view kPjlPrefix = "@PJL";
constexpr std::string_view kEnterPrefix = "@PJL ENTER LANGUAGE=";
constexpr std::string_view kEnterLine = "@PJL ENTER LANGUAGE=PWGRASTER";
constexpr std::string_view kSyncWord = "RaS2";
constexpr std::string_view kHeaderMark{"PwgRaster\0", 10};
// Longest PJL line accepted; the filter's longest carry a job title.
constexpr std::size_t kMaxPjlLine = 1024 * 1024;

// Thrown inside the reader at the first fault.
struct Malformed {
    JobFault fault;
};

// Stops the reading with a fault.
[[noreturn]] void Fail(std::string what, uint64_t offset, uint64_t page = 0, uint64_t row = 0) {
    throw Malformed{JobFault{std::move(what), offset, page, row}};
}

// Length of the common start of `a` and `b`.
std::size_t CommonPrefix(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

class JobReader {
public:
    JobReader(ByteSource& source, JobSink& sink, JobEnd end) : source_(source), sink_(sink), end_(end) {}

    // Reads the whole job; throws Malformed at the first fault.
    const JobTotals& Read() {
        ReadPjlHeader();
        // The sync word goes out with the first page, so a job cancelled
        // before that has the padding in its place.
        const bool synced = !AtZeroByte();
        if (synced) {
            ReadSyncWord();
            while (!PagesEnd()) ReadPage();
        }
        if (AtZeroByte()) ReadCancelledEnd(synced);
        ReadTrailer();
        totals_.jobBytes = source_.offset();
        sink_.End(totals_);
        return totals_;
    }

private:
    // Reads a line up to its line feed, which is taken but not returned.
    // Returns nothing when the input ends first.
    std::optional<std::string> ReadLine(uint64_t lineStart) {
        std::string line;
        for (;;) {
            int c = source_.Get();
            if (c < 0) return std::nullopt;
            if (c == '\n') return line;
            if (line.size() == kMaxPjlLine) Fail("PJL line too long", lineStart);
            line += static_cast<char>(c);
        }
    }

    // Reads the UEL and the PJL lines up to and including ENTER LANGUAGE.
    void ReadPjlHeader() {
        if (source_.Peek(kUel.size()) != kUel) Fail("missing UEL", 0);
        source_.Read(nullptr, kUel.size());
        for (;;) {
            uint64_t lineStart = source_.offset();
            std::string_view start = source_.Peek(kPjlPrefix.size());
            if (start.empty() || start == kSyncWord) Fail("missing ENTER LANGUAGE line", lineStart);
            if (start != kPjlPrefix) Fail("PJL header line without \"@PJL\"", lineStart);
            std::optional<std::string> line = ReadLine(lineStart);
            if (!line) Fail("job ends inside the PJL header", source_.offset());
            sink_.PjlLine(*line);
            if (*line == kEnterLine) return;
            if (line->starts_with(kEnterPrefix)) Fail("unsupported printer language", lineStart);
        }
    }

    // Takes the sync word that opens the raster stream.
    void ReadSyncWord() {
        if (source_.Peek(kSyncWord.size()) != kSyncWord) Fail("missing sync word \"RaS2\"", source_.offset());
        source_.Read(nullptr, kSyncWord.size());
    }

    // True when the next byte is a zero byte: the cancel padding begins.
    bool AtZeroByte() {
        std::string_view next = source_.Peek(1);
        return !next.empty() && next.front() == '\0';
    }

    // True when the trailer or the cancel padding comes next instead of a
    // page. Fails when the input ends.
    bool PagesEnd() {
        std::string_view next = source_.Peek(1);
        if (next.empty()) Fail("missing trailer", source_.offset());
        return next.front() == kUel.front() || next.front() == '\0';
    }

    // Reads what a cancelled job holds from its padding up to the trailer:
    // the padding, the sync word when it did not come before (`synced`
    // false), and at most one page.
    void ReadCancelledEnd(bool synced) {
        ReadCancelPadding();
        if (!synced && source_.Peek(kSyncWord.size()) == kSyncWord) {
            source_.Read(nullptr, kSyncWord.size());
            synced = true;
        }
        std::string_view next = source_.Peek(1);
        if (next.empty()) Fail("missing trailer", source_.offset());
        if (next.front() == kUel.front()) return;
        if (!synced || next.front() != kHeaderMark.front()) Fail("garbage after the cancel padding", source_.offset());
        ReadPage();
        if (source_.Peek(kHeaderMark.size()) == kHeaderMark) {
            Fail("more than one page after the cancel padding", source_.offset(), totals_.pages + 1);
        }
    }

    // Takes the cancel padding: exactly kCancelPaddingSize zero bytes.
    void ReadCancelPadding() {
        const uint64_t start = source_.offset();
        std::string_view bytes = source_.Peek(kCancelPaddingSize);
        std::size_t zeros = std::min(bytes.find_first_not_of('\0'), bytes.size());
        if (zeros < kCancelPaddingSize) {
            Fail("short cancel padding (" + std::to_string(zeros) + " of " + std::to_string(kCancelPaddingSize) +
                     " zero bytes)",
                 start + zeros);
        }
        source_.Read(nullptr, kCancelPaddingSize);
        if (AtZeroByte()) {
            Fail("cancel padding longer than " + std::to_string(kCancelPaddingSize) + " zero bytes",
                 source_.offset());
        }
        totals_.cancelPadding = start;
        sink_.CancelPadding(start);
    }

    // Reads the next page; its first byte is neither a zero byte nor the
    // trailer's.
    void ReadPage() {
        PageInfo page;
        page.number = totals_.pages + 1;
        page.headerOffset = source_.offset();
        std::string_view bytes = source_.Peek(kPwgHeaderSize);
        if (bytes.size() < kPwgHeaderSize) {
            if (CommonPrefix(bytes, kHeaderMark) < std::min(bytes.size(), kHeaderMark.size())) {
                Fail("damaged trailer", page.headerOffset);
            }
            Fail("short page header (" + std::to_string(bytes.size()) + " of " +
                     std::to_string(kPwgHeaderSize) + " bytes)",
                 page.headerOffset, page.number);
        }
        page.header = ParsePageHeader(bytes);
        if (auto fault = CheckPageHeader(bytes, page.header)) {
            Fail(fault->what, page.headerOffset + fault->fieldOffset, page.number);
        }
        source_.Read(nullptr, kPwgHeaderSize);

        sink_.BeginPage(page);
        uint8_t* row = nullptr;
        if (sink_.WantsPixels()) {
            if (page.header.width > kMaxDecodedWidth) {
                throw OutputError("page " + std::to_string(page.number) + " is too wide to decode (Width " +
                                  std::to_string(page.header.width) + ", at most " +
                                  std::to_string(kMaxDecodedWidth) + ")");
            }
            row_.resize(page.header.bytesPerLine);
            row = row_.data();
        }
        DecodeRows(page, row);
        page.encodedBytes = source_.offset() - page.headerOffset - kPwgHeaderSize;
        sink_.EndPage(page);
        ++totals_.pages;
        totals_.rawBytes += page.RawBytes();
        totals_.encodedBytes += page.encodedBytes;
    }

    // Decodes every row of `page`, into `row` when it is not null.
    void DecodeRows(const PageInfo& page, uint8_t* row) {
        const PageHeader& h = page.header;
        uint64_t rowNumber = 1;
        while (rowNumber <= h.height) {
            uint64_t rowOffset = source_.offset();
            RowResult result = DecodeRow(source_, h.bytesPerLine, h.PixelSize(), row);
            switch (result.fault) {
                case RowFault::kNone: break;
                case RowFault::kCutShort: PageFault("page cut short", result.faultOffset, page, rowNumber);
                case RowFault::kBadRunByte: PageFault("undefined run byte 0x80", result.faultOffset, page, rowNumber);
                case RowFault::kTooLong:
                    PageFault("row longer than BytesPerLine " + std::to_string(h.bytesPerLine), result.faultOffset,
                              page, rowNumber);
            }
            if (result.repeat > h.height - rowNumber + 1) {
                PageFault("line repeat past the end of the page", rowOffset, page, rowNumber);
            }
            if (row != nullptr) sink_.Rows(row, result.repeat);
            rowNumber += result.repeat;
        }
    }

    // Fails with a fault inside a page row.
    [[noreturn]] static void PageFault(std::string what, uint64_t offset, const PageInfo& page, uint64_t row) {
        Fail(std::move(what), offset, page.number, row);
    }

    // Takes `expected` from the input, or fails at the first byte that
    // differs or at the end of the input.
    void Expect(std::string_view expected) {
        std::string_view got = source_.Peek(expected.size());
        std::size_t same = CommonPrefix(got, expected);
        if (same < got.size()) Fail("damaged trailer", source_.offset() + same);
        if (same < expected.size()) Fail("trailer cut short", source_.offset() + same);
        source_.Read(nullptr, expected.size());
    }

    // Reads the trailer: UEL, PJL lines, UEL, line feed, then (unless the job
    // ends after its trailer) the end of the input.
    void ReadTrailer() {
        Expect(kUel);
        for (;;) {
            uint64_t lineStart = source_.offset();
            std::string_view start = source_.Peek(kUel.size());
            if (start.empty()) Fail("trailer cut short", lineStart);
            if (start.front() == kUel.front()) break;
            if (CommonPrefix(start, kPjlPrefix) < std::min(start.size(), kPjlPrefix.size())) {
                Fail("damaged trailer", lineStart + CommonPrefix(start, kPjlPrefix));
            }
            std::optional<std::string> line = ReadLine(lineStart);
            if (!line) Fail("trailer cut short", source_.offset());
            sink_.TrailerLine(*line);
        }
        Expect(kUel);
        Expect("\n");
        if (end_ == JobEnd::kEndOfInput && !source_.AtEnd()) Fail("trailing garbage", source_.offset());
    }

    ByteSource& source_;
    JobSink& sink_;
    const JobEnd end_;
    JobTotals totals_;
    std::vector<uint8_t> row_;
};

}  // namespace

std::string FormatCancelPadding(uint64_t offset) {
    return std::to_string(kCancelPaddingSize) + " zero bytes at byte " + std::to_string(offset) +
           " (cancel padding)";
}

std::string FormatFault(const JobFault& fault) {
    std::string text = fault.what + " at byte " + std::to_string(fault.offset);
    if (fault.page != 0) {
        text += " (page " + std::to_string(fault.page);
        if (fault.row != 0) text += ", row " + std::to_string(fault.row);
        text += ")";
    }
    return text;
}

JobResult ReadJob(ByteSource& source, JobSink& sink, JobEnd end) {
    JobReader reader(source, sink, end);
    try {
        const JobTotals& totals = reader.Read();
        if (totals.cancelPadding) {
            return {JobStatus::kCancelled, "job cancelled: " + FormatCancelPadding(*totals.cancelPadding)};
        }
    } catch (const Malformed& malformed) {
        sink.AbortPage();
        return {JobStatus::kMalformed, FormatFault(malformed.fault)};
    } catch (const ReadError& error) {
        sink.AbortPage();
        return {JobStatus::kReadFailed, error.what()};
    } catch (const OutputError& error) {
        sink.AbortPage();
        return {JobStatus::kOutputFailed, error.what()};
    }
    return {};
}
