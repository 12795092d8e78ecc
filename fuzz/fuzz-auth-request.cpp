// The password helper's request parser on arbitrary client bytes, given as
// they would arrive, one growing prefix after another: a complete request
// keeps its bounds and encodes back to exactly the bytes it was read from,
// and nothing after a refusal or a completion is taken.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth-protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t length = 1; length <= bytes.size(); ++length) {
        const std::string_view prefix = bytes.substr(0, length);
        AuthRequest request;
        const AuthParse parsed = ParseAuthRequest(prefix, request);
        if (parsed == AuthParse::Incomplete) continue;
        if (parsed == AuthParse::Complete) {
            if (request.user.empty() || request.user.size() > kMaxAuthUser) std::abort();
            if (request.password.size() > kMaxAuthPassword) std::abort();
            const auto encoded = EncodeAuthRequest(request.user, request.password);
            if (!encoded || *encoded != prefix) std::abort();
        }
        if (length > kMaxAuthRequest + 1) std::abort();  // a reader would have stopped
        break;
    }
    return 0;
}
