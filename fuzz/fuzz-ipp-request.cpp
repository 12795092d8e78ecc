// The printer application's IPP request check on arbitrary bytes. The check
// stays within its bounds, and whatever it accepts libcups frames exactly as
// the check did: libcups reaches the end-of-attributes tag at the message's
// last byte (or refuses the message), nests no deeper than the bound, and
// requested-attributes holds no name twice.
#include <cups/cups.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "server/ipp-request-check.h"

namespace {

struct Cursor {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

ssize_t ReadCursor(void* context, ipp_uchar_t* out, size_t size) {
    auto* cursor = static_cast<Cursor*>(context);
    const std::size_t n = std::min(size, cursor->bytes->size() - cursor->at);
    if (n > 0) std::memcpy(out, cursor->bytes->data() + cursor->at, n);
    cursor->at += n;
    return static_cast<ssize_t>(n);
}

// The deepest collection nesting in `ipp` (its own collections are depth 1)
// and its attributes, members included.
void Measure(ipp_t* ipp, int depth, int& deepest, std::size_t& attributes) {
    if (depth > deepest) deepest = depth;
    if (depth > kMaxCollectionDepth) return;
    for (ipp_attribute_t* attr = ippFirstAttribute(ipp); attr != nullptr; attr = ippNextAttribute(ipp)) {
        if (ippGetName(attr) != nullptr) ++attributes;
        if (ippGetValueTag(attr) != IPP_TAG_BEGIN_COLLECTION) continue;
        for (int i = 0; i < ippGetCount(attr); ++i) Measure(ippGetCollection(attr, i), depth + 1, deepest, attributes);
    }
}

void CheckAccepted(const CheckedRequest& checked) {
    Cursor cursor{&checked.message};
    ipp_t* ipp = ippNew();
    const ipp_state_t state = ippReadIO(&cursor, ReadCursor, 1, nullptr, ipp);
    if (state == IPP_STATE_DATA) {
        if (cursor.at != checked.message.size()) std::abort();  // libcups framed it otherwise
        int deepest = 0;
        std::size_t attributes = 0;
        Measure(ipp, 0, deepest, attributes);
        if (deepest > kMaxCollectionDepth || attributes > kMaxAttributes) std::abort();
        if (ipp_attribute_t* requested = ippFindAttribute(ipp, "requested-attributes", IPP_TAG_KEYWORD);
            requested != nullptr) {
            std::set<std::string> names;
            for (int i = 0; i < ippGetCount(requested); ++i) {
                const char* name = ippGetString(requested, i, nullptr);
                if (name != nullptr && !names.insert(name).second) std::abort();
            }
        }
    }
    ippDelete(ipp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const CheckedRequest checked = CheckRequestBytes(input);
    if (checked.bytesRead > size || checked.bytesRead > kMaxMessageBytes) std::abort();
    if (checked.deepest > kMaxCollectionDepth || checked.attributes > kMaxAttributes + 1 ||
        checked.values > kMaxValues + 1) {
        std::abort();
    }
    if (checked.verdict == RequestVerdict::kAccepted) {
        if (!checked.reason.empty() || checked.message.size() > checked.bytesRead) std::abort();
        // Only repeats are left out.
        if (checked.droppedRepeats == 0 &&
            std::string_view(reinterpret_cast<const char*>(checked.message.data()), checked.message.size()) !=
                input.substr(0, checked.bytesRead)) {
            std::abort();
        }
        CheckAccepted(checked);
    } else {
        if (checked.reason.empty()) std::abort();
        for (char c : checked.reason) {
            if (c < 0x20 || c > 0x7E) std::abort();
        }
    }
    return 0;
}
