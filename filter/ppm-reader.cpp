// The header grammar is strict: "P6", width, height and maximum value, each
// ended by exactly one whitespace character; a comment may stand where a
// token is about to begin. The numbers are not used: the page size comes
// from the paper info file.
#include "ppm-reader.h"

#include <cstdlib>
#include <string>

#include "page-input.h"
#include "zxfiletool.h"

namespace {

// Longest token the reader takes; a longer one makes the header malformed.
constexpr std::size_t kMaxTokenLength = 70;

constexpr int kEnd = -1;

// Whitespace as the C locale classifies it.
constexpr bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class HeaderReader {
public:
    explicit HeaderReader(PageInput& input) : input_(input) {}

    int Run() {
        for (;;) {
            int c = input_.GetChar();
            if (c == kEnd) return consumed_ ? -1 : 1;
            consumed_ = true;
            if (inComment_) {
                if (c == '\n' || c == '\r') inComment_ = false;
            } else if (token_.empty() && c == '#') {
                inComment_ = true;
            } else if (!IsSpace(c)) {
                if (!Append(c)) return -1;
            } else if (token_.empty()) {
                return -1;
            } else {
                int result = CompleteTokens();
                if (result <= 0) return result;
            }
        }
    }

private:
    bool Append(int c) {
        if (token_.size() == kMaxTokenLength) return false;
        token_.push_back(static_cast<char>(c));
        return true;
    }

    // Handles the complete token and reads the single separator that must
    // follow it, together with the start of the next token. Returns 0 when
    // the header is complete, -1 when it is malformed, 1 to go on reading.
    int CompleteTokens() {
        for (;;) {
            int number = static_cast<int>(std::strtol(token_.c_str(), nullptr, 10));
            switch (field_) {
                case 0:
                    if (token_ != "P6") return -1;
                    break;
                case 1: width_ = number; break;
                case 2: height_ = number; break;
                default:
                    DebugTrace("PPM Header:width(%d) length(%d) maxColor(%d)\n", width_, height_, number);
                    return 0;
            }
            ++field_;
            token_.clear();

            int c = input_.GetChar();
            if (c == kEnd || IsSpace(c)) return -1;
            if (c == '#') {
                inComment_ = true;
                return 1;
            }
            Append(c);
            c = input_.GetChar();
            if (c == kEnd) return -1;
            if (IsSpace(c)) continue;  // a token of one character
            Append(c);
            return 1;
        }
    }

    PageInput& input_;
    std::string token_;
    int field_ = 0;
    bool inComment_ = false;
    bool consumed_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

int ReadPpmHeader(PageInput& input) {
    return HeaderReader(input).Run();
}
