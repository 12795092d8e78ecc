// What goes to the printer of the job's input; see job-sender.h.
#include "job-sender.h"

#include <algorithm>
#include <optional>

#include "job-progress.h"

namespace zxsocket {

namespace {

constexpr std::size_t kReadAgainBytes = 64 * 1024;  // a kept piece read again at once

}  // namespace

void JobSender::Take(std::string_view bytes) {
    std::string why;
    if (!keeper_.Keep(bytes, why) && notKept_.empty()) notKept_ = why.empty() ? "it was not kept" : why;
    if (!blind_ && !stream_.Feed(bytes)) blind_ = true;
    window_.assign(bytes);
    windowAt_ = taken_;
    taken_ += bytes.size();
}

void JobSender::EndInput() { inputEnded_ = true; }

bool JobSender::HoldsTrailer() const {
    using Part = zxpjl::JobStream::Part;
    return !blind_ && !stream_.cancelled() && stream_.pagesEnd() &&
           (stream_.part() == Part::kTrailer || stream_.part() == Part::kDone);
}

uint64_t JobSender::TrailerStart() const { return stream_.pagesEnd().value_or(taken_); }

// The end of what may go out now: the trailer waits until it is whole, to
// go under the job's name; one the input ended inside (or a stream that
// is not zxfilter's) goes as it is.
uint64_t JobSender::Limit() const {
    if (!HoldsTrailer() || (inputEnded_ && !stream_.complete())) return taken_;
    return TrailerStart();
}

std::string_view JobSender::Pending() {
    for (;;) {
        if (prefixSent_ < prefix_.size()) return std::string_view(prefix_).substr(prefixSent_);
        if (!headerOut_) {
            // The header goes under the job's name once it is whole; a
            // header that is not zxfilter's goes as it came.
            if (!blind_ && stream_.headerDone()) {
                prefix_ = zxpjl::RenameJob(stream_.header(), name_);
                prefixSent_ = 0;
                next_ = stream_.header().size();
            } else if (!blind_ && !inputEnded_) {
                return {};
            }
            headerOut_ = true;
            continue;
        }
        if (!trailerOut_ && HoldsTrailer() && stream_.complete() && next_ == TrailerStart()) {
            const std::string& trailer = stream_.trailer();
            prefix_ = trailer == zxpjl::BuildTrailer(stream_.jobName()) ? zxpjl::BuildTrailer(name_) : trailer;
            prefixSent_ = 0;
            next_ = TrailerStart() + trailer.size();
            trailerOut_ = true;
            continue;
        }
        const uint64_t limit = Limit();
        if (next_ >= limit) return {};
        if (next_ < windowAt_ || next_ >= windowAt_ + window_.size()) {
            if (!Load(next_, kReadAgainBytes)) return {};
        }
        const auto at = static_cast<std::size_t>(next_ - windowAt_);
        return std::string_view(window_).substr(at, static_cast<std::size_t>(limit - next_));
    }
}

bool JobSender::Load(uint64_t offset, std::size_t size) {
    // The header and a held trailer are the stream's own copies; the pages
    // are read again from what was kept.
    const std::string& header = stream_.header();
    const std::string& trailer = stream_.trailer();
    const uint64_t trailerAt = TrailerStart();
    std::string_view own;
    if (offset < header.size()) {
        own = std::string_view(header).substr(static_cast<std::size_t>(offset));
    } else if (!stream_.cancelled() && stream_.pagesEnd() && offset >= trailerAt &&
               offset < trailerAt + trailer.size()) {
        own = std::string_view(trailer).substr(static_cast<std::size_t>(offset - trailerAt));
    }
    windowAt_ = offset;
    if (!own.empty()) {
        window_.assign(own.substr(0, size));
        return true;
    }
    if (keeper_.ReadAt(offset, size, window_)) return true;
    error_ = "the job's bytes from byte " + std::to_string(offset) + " could not be read again";
    return false;
}

void JobSender::Sent(std::size_t count) {
    if (prefixSent_ < prefix_.size()) {
        prefixSent_ += count;
        if (prefixSent_ == prefix_.size()) {
            prefix_.clear();
            prefixSent_ = 0;
        }
        return;
    }
    next_ += count;
}

bool JobSender::done() const {
    return inputEnded_ && headerOut_ && prefix_.empty() && next_ >= taken_;
}

bool JobSender::From(std::size_t first) {
    if (blind_ || !notKept_.empty()) return false;
    std::optional<zxpjl::JobRest> rest = zxpjl::RestOfJob(stream_, first, name_);
    if (!rest) return false;
    prefix_ = std::move(rest->head);
    prefixSent_ = 0;
    next_ = rest->from;
    headerOut_ = true;
    trailerOut_ = false;
    base_ = first;
    return true;
}

bool JobSender::Whole() {
    if (!notKept_.empty()) return false;
    prefix_.clear();
    prefixSent_ = 0;
    next_ = 0;
    headerOut_ = false;
    trailerOut_ = false;
    base_ = 0;
    return true;
}

bool JobSender::AllPrinted(std::size_t first) const {
    return !blind_ && stream_.pagesEnd() && first >= stream_.pagesDone() &&
           stream_.pagesDone() == stream_.pageStarts().size();
}

long JobSender::sidesSentHere() const {
    const auto sent = static_cast<long>(zxpjl::PagesWithin(stream_, next_));
    return std::max(0L, sent - static_cast<long>(base_));
}

}  // namespace zxsocket
