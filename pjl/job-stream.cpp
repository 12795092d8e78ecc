// A job stream split at its parts; see job-stream.h.
#include "job-stream.h"

#include <algorithm>

#include "pjl-commands.h"
#include "pjl-text.h"

namespace zxpjl {

namespace {

constexpr std::string_view kEnterLine = "@PJL ENTER LANGUAGE=PWGRASTER";
constexpr std::string_view kEnterPrefix = "@PJL ENTER LANGUAGE";
constexpr std::string_view kJobNamePrefix = "@PJL JOB NAME=";
constexpr std::string_view kDuplexLine = "@PJL SET DUPLEX=ON";
constexpr std::string_view kPageMark{"PwgRaster\0", 10};
constexpr std::size_t kPageHeaderBytes = 1796;
// Fields of the page header (32-bit big-endian numbers).
constexpr std::size_t kWidthField = 372;
constexpr std::size_t kHeightField = 376;
constexpr std::size_t kBitsPerPixelField = 388;
constexpr std::size_t kBytesPerLineField = 392;
constexpr int kUndefinedRunByte = 0x80;

uint32_t Field(std::string_view header, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(header[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The value of a quoted (or bare) PJL name, as zxfilter writes it.
std::string_view NameValue(std::string_view rest) {
    rest = Trim(rest);
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return rest.substr(0, rest.find('"'));
    }
    return NextWord(rest);
}

}  // namespace

void JobStream::Fail(std::string what, uint64_t at) {
    offset_ = at;
    fault_ = std::move(what) + " at byte " + std::to_string(at);
    part_ = Part::kFault;
}

bool JobStream::Feed(std::string_view bytes) {
    while (!bytes.empty() && part_ != Part::kFault) {
        std::size_t taken = 0;
        switch (part_) {
            case Part::kHeader: taken = TakeHeader(bytes); break;
            case Part::kSync:
            case Part::kBetween:
            case Part::kTail: taken = TakeBetween(bytes); break;
            case Part::kPage: taken = TakePage(bytes); break;
            case Part::kPadding: taken = TakePadding(bytes); break;
            case Part::kTrailer: taken = TakeTrailer(bytes); break;
            case Part::kDone: Fail("bytes after the trailer", offset_); break;
            case Part::kFault: break;
        }
        if (part_ == Part::kFault) break;
        bytes.remove_prefix(taken);
        offset_ += taken;
    }
    return part_ != Part::kFault;
}

void JobStream::HeaderLine(std::string_view line) {
    if (line.starts_with(kJobNamePrefix)) jobName_ = std::string(NameValue(line.substr(kJobNamePrefix.size())));
    if (line == kDuplexLine) duplex_ = true;
}

std::size_t JobStream::TakeHeader(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        if (header_.size() == kMaxJobHeaderBytes) {
            Fail("PJL header longer than " + std::to_string(kMaxJobHeaderBytes) + " bytes", offset_ + taken);
            return 0;
        }
        const char c = bytes[taken++];
        header_ += c;
        if (header_.size() <= kUel.size()) {
            if (header_.back() != kUel[header_.size() - 1]) {
                Fail("missing UEL", offset_ + taken - 1);
                return 0;
            }
            continue;
        }
        if (c != '\n') continue;
        std::string_view all = header_;
        std::size_t start = all.rfind('\n', all.size() - 2);
        start = start == std::string_view::npos ? kUel.size() : start + 1;
        std::string_view line = all.substr(start, all.size() - start - 1);
        const uint64_t lineStart = offset_ + taken - line.size() - 1;
        if (!line.starts_with("@PJL")) {
            Fail("PJL header line without \"@PJL\"", lineStart);
            return 0;
        }
        HeaderLine(line);
        if (line == kEnterLine) {
            part_ = Part::kSync;
            return taken;
        }
        if (line.starts_with(kEnterPrefix)) {
            Fail("unsupported printer language", lineStart);
            return 0;
        }
    }
    return taken;
}

std::size_t JobStream::TakeBetween(std::string_view bytes) {
    // The sync word or a page header being collected.
    if (!pending_.empty()) {
        const std::size_t want = (pending_.front() == 'R' ? kJobSyncWord.size() : kPageHeaderBytes) - pending_.size();
        const std::size_t taken = std::min(want, bytes.size());
        pending_.append(bytes.substr(0, taken));
        if (taken < want) return taken;
        if (pending_.front() == 'R') {
            if (pending_ != kJobSyncWord) {
                Fail("missing sync word \"RaS2\"", offset_ + taken - kJobSyncWord.size());
                return 0;
            }
            synced_ = true;
            if (part_ == Part::kSync) part_ = Part::kBetween;
        } else if (!StartPage(pending_, offset_ + taken - kPageHeaderBytes)) {
            return 0;
        }
        pending_.clear();
        return taken;
    }
    const char c = bytes.front();
    const bool pageNext = synced_ && c == kPageMark.front() && !(part_ == Part::kTail && tailPage_);
    if (c == '\0' && part_ != Part::kTail) {
        if (!pagesEnd_) pagesEnd_ = offset_;
        part_ = Part::kPadding;
        paddingLeft_ = kJobCancelPadding;
        return 0;
    }
    if (c == kUel.front() && part_ != Part::kSync) {
        if (!pagesEnd_) pagesEnd_ = offset_;
        part_ = Part::kTrailer;
        return 0;
    }
    if ((c == 'R' && !synced_) || pageNext) {
        pending_ += c;
        return 1;
    }
    Fail(part_ == Part::kSync ? "missing sync word \"RaS2\"" : "no page, padding or trailer", offset_);
    return 0;
}

bool JobStream::StartPage(std::string_view header, uint64_t start) {
    if (header.substr(0, kPageMark.size()) != kPageMark) {
        Fail("page header without its mark", start);
        return false;
    }
    const uint32_t width = Field(header, kWidthField), height = Field(header, kHeightField);
    const uint32_t bits = Field(header, kBitsPerPixelField), perLine = Field(header, kBytesPerLineField);
    if (width == 0 || width > kMaxPageWidth || height == 0 || bits == 0 || bits % 8 != 0 || bits > 64 ||
        static_cast<uint64_t>(width) * (bits / 8) != perLine) {
        Fail("page header of a page that cannot be read", start);
        return false;
    }
    if (part_ == Part::kTail) {
        tailPage_ = true;
    } else {
        if (pageStarts_.size() == kMaxJobPages) {
            Fail("more than " + std::to_string(kMaxJobPages) + " pages", start);
            return false;
        }
        pageStarts_.push_back(start);
        part_ = Part::kPage;
    }
    if (part_ == Part::kTail) part_ = Part::kPage;
    width_ = width;
    pixelBytes_ = bits / 8;
    rowsLeft_ = height;
    row_ = Row::kRepeat;
    return true;
}

std::size_t JobStream::TakePage(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        if (row_ == Row::kSkip) {
            const uint64_t step = std::min<uint64_t>(skip_, bytes.size() - taken);
            skip_ -= step;
            taken += static_cast<std::size_t>(step);
            if (skip_ > 0) return taken;
            row_ = pixelsLeft_ > 0 ? Row::kCode : Row::kRepeat;
            if (row_ == Row::kRepeat && rowsLeft_ == 0) {
                if (tailPage_) {
                    part_ = Part::kTail;
                } else {
                    ++pagesDone_;
                    part_ = Part::kBetween;
                }
                return taken;
            }
            continue;
        }
        const int code = static_cast<unsigned char>(bytes[taken]);
        if (row_ == Row::kRepeat) {
            if (static_cast<uint64_t>(code) + 1 > rowsLeft_) {
                Fail("line repeat past the end of the page", offset_ + taken);
                return 0;
            }
            rowsLeft_ -= static_cast<uint64_t>(code) + 1;
            pixelsLeft_ = width_;
            row_ = Row::kCode;
            ++taken;
            continue;
        }
        if (code == kUndefinedRunByte) {
            Fail("undefined run byte 0x80", offset_ + taken);
            return 0;
        }
        const bool literal = code > kUndefinedRunByte;
        const uint64_t pixels = literal ? 257u - static_cast<unsigned>(code) : static_cast<unsigned>(code) + 1u;
        if (pixels > pixelsLeft_) {
            Fail("row longer than the page", offset_ + taken);
            return 0;
        }
        pixelsLeft_ -= pixels;
        skip_ = (literal ? pixels : 1) * pixelBytes_;
        row_ = Row::kSkip;
        ++taken;
    }
    return taken;
}

std::size_t JobStream::TakePadding(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size() && paddingLeft_ > 0) {
        if (bytes[taken] != '\0') {
            Fail("short cancel padding", offset_ + taken);
            return 0;
        }
        ++taken;
        --paddingLeft_;
    }
    if (paddingLeft_ == 0) {
        cancelled_ = true;
        part_ = Part::kTail;
    }
    return taken;
}

std::size_t JobStream::TakeTrailer(std::string_view bytes) {
    static const std::string kEnd = std::string(kUel) + "\n";
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        if (trailer_.size() == kMaxJobTrailerBytes) {
            Fail("PJL trailer longer than " + std::to_string(kMaxJobTrailerBytes) + " bytes", offset_ + taken);
            return 0;
        }
        trailer_ += bytes[taken++];
        if (trailer_.size() <= kUel.size() && trailer_.back() != kUel[trailer_.size() - 1]) {
            Fail("damaged trailer", offset_ + taken - 1);
            return 0;
        }
        if (trailer_.size() > kUel.size() && trailer_.ends_with(kEnd)) {
            // Between the UELs: PJL lines only.
            std::string_view lines = std::string_view(trailer_).substr(kUel.size(), trailer_.size() - kEnd.size() - kUel.size());
            while (!lines.empty()) {
                std::size_t end = lines.find('\n');
                if (!lines.starts_with("@PJL") || end == std::string_view::npos) {
                    Fail("damaged trailer", offset_ + taken);
                    return 0;
                }
                lines.remove_prefix(end + 1);
            }
            part_ = Part::kDone;
            return taken;
        }
    }
    return taken;
}

uint64_t JobStream::PageEnd(std::size_t i) const {
    if (i + 1 < pageStarts_.size()) return pageStarts_[i + 1];
    return pagesEnd_.value_or(offset_);
}

std::optional<JobRest> RestOfJob(const JobStream& stream, std::size_t first, std::string_view name) {
    if (!stream.headerDone()) return std::nullopt;
    const auto& starts = stream.pageStarts();
    uint64_t from = 0;
    if (first < starts.size()) {
        from = starts[first];
    } else if (first == starts.size() && stream.part() == JobStream::Part::kBetween && !stream.pagesEnd()) {
        from = stream.partStart();  // the next page, yet to come
    } else {
        return std::nullopt;
    }
    // The job's own name keeps its header byte for byte.
    const std::string header = name == stream.jobName() ? stream.header() : RenameJob(stream.header(), name);
    return JobRest{header + std::string(kJobSyncWord), from};
}

std::size_t ResumePage(const JobStream& stream, long printed) {
    std::size_t page = printed > 0 ? static_cast<std::size_t>(printed) : 0;
    if (stream.duplex()) page -= page % 2;
    return std::min(page, stream.pageStarts().size());
}

std::string RenameJob(std::string_view header, std::string_view name) {
    const std::string line = std::string(kJobNamePrefix) + "\"" + std::string(name) + "\"\n";
    std::string out;
    out.reserve(header.size() + line.size());
    bool named = false;
    while (!header.empty()) {
        std::size_t end = header.find('\n');
        std::string_view piece = header.substr(0, end == std::string_view::npos ? header.size() : end + 1);
        header.remove_prefix(piece.size());
        std::string_view text = piece;
        if (text.starts_with(kUel)) text.remove_prefix(kUel.size());
        if (text.starts_with(kJobNamePrefix) && !named) {
            out += piece.substr(0, piece.size() - text.size());
            out += line;
            named = true;
            continue;
        }
        if (text.starts_with(kEnterPrefix) && !named) {
            out += line;
            named = true;
        }
        out += piece;
    }
    return out;
}

std::string CleanJobName(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || byte < 0x20 || byte == 0x7F) continue;
        out += c;
    }
    if (out.size() <= limit) return out;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
    return out;
}

std::string BuildTrailer(std::string_view title) {
    std::string out(kUel);
    if (!title.empty()) out += "@PJL EOJ NAME=\"" + std::string(title) + "\"\n";
    out += kUel;
    out += '\n';
    return out;
}

std::string CancelEnd(const JobStream& stream) {
    std::string out(kJobCancelPadding, '\0');
    out += stream.complete() ? stream.trailer() : BuildTrailer(stream.jobName());
    return out;
}

}  // namespace zxpjl
