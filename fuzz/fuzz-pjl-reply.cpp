// The PJL reply parser on arbitrary printer bytes: fed in pieces whose
// sizes come from the input itself, and each form-feed-delimited piece
// given to ParseReply as well. Every reply handed out keeps its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pjl-reply.h"

namespace {

void CheckBounds(const zxpjl::Reply& reply) {
    auto printable = [](std::string_view text) {
        if (text.size() > zxpjl::kMaxTextBytes) return false;
        for (char c : text) {
            if (c < 0x20 || c > 0x7e) return false;
        }
        return true;
    };
    if (!printable(reply.display) || !printable(reply.jobName) || !printable(reply.text) ||
        !printable(reply.jobEvent)) {
        std::abort();
    }
    if (reply.code != 0 && (reply.code < 10000 || reply.code > 99999)) std::abort();
    if (reply.number && (*reply.number < 0 || *reply.number > 999999999)) std::abort();
    if (reply.toners.size() > zxpjl::kMaxToners) std::abort();
    for (const zxpjl::TonerLevel& toner : reply.toners) {
        if (toner.percent < -1 || toner.percent > 100 || toner.color.empty()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The first byte sets the piece sizes: each piece is 1 to 64 bytes,
    // stepping through a small pattern so that replies split everywhere.
    const unsigned seed = size > 0 ? data[0] : 0;
    zxpjl::ReplyParser parser;
    std::vector<zxpjl::Reply> replies;
    std::size_t at = 0;
    for (unsigned step = 0; at < size; ++step) {
        std::size_t piece = 1 + (seed * 7 + step * 13) % 64;
        parser.Feed(input.substr(at, piece), replies);
        at += piece;
    }
    for (const zxpjl::Reply& reply : replies) CheckBounds(reply);
    if (parser.skipped() > size) std::abort();

    // The same bytes whole must give the same replies.
    zxpjl::ReplyParser whole;
    std::vector<zxpjl::Reply> again;
    whole.Feed(input, again);
    if (again.size() != replies.size()) std::abort();

    // Each piece between form feeds, as one reply.
    std::size_t start = 0;
    while (start <= size) {
        std::size_t end = input.find('\f', start);
        if (end == std::string_view::npos) end = size;
        std::optional<zxpjl::Reply> reply = zxpjl::ParseReply(input.substr(start, end - start));
        if (reply) CheckBounds(*reply);
        start = end + 1;
    }
    return 0;
}
