/*
 * Scans with Peek and takes bytes only when it knows what the block is. pos counts the bytes
 * looked at and lineStart marks where the current line began, both from the source's position. An
 * exchange is read up to its closing UEL; a job or a fault returns with nothing of its block
 * taken, so the job reader still finds the first byte.
 */
#include "pjl-block.h"

#include "pjl-command.h"

namespace {

// A line without its line end and carriage return.
std::string LineText(std::string_view bytes) {
    while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.remove_suffix(1);
    return std::string(bytes);
}

PjlBlock Fault(std::string what) {
    PjlBlock block;
    block.kind = PjlBlock::Kind::kFault;
    block.fault = std::move(what);
    return block;
}

}  // namespace

PjlBlock ReadPjlBlock(ByteSource& source) {
    for (;;) {
        if (source.Peek(1).empty()) return {};
        std::size_t pos = source.Peek(kUel.size()) == kUel ? kUel.size() : 0;
        const bool opened = pos > 0;
        std::size_t lineStart = pos;
        PjlBlock block;
        block.kind = PjlBlock::Kind::kExchange;
        for (;;) {
            // 1024 bytes and a line feed pass; a 1025th byte before the line feed is a fault.
            if (pos - lineStart > kMaxPjlLineBytes) {
                return Fault("PJL line longer than " + std::to_string(kMaxPjlLineBytes) + " bytes");
            }
            // Keeps room for the look at a whole UEL from pos further down.
            if (pos + kUel.size() >= ByteSource::kMaxPeek) return Fault("PJL block too long");
            std::string_view view = source.Peek(pos + 1);
            if (view.size() <= pos) {
                // The connection ends inside the block: its last line counts.
                if (pos > lineStart) block.lines.push_back(LineText(view.substr(lineStart)));
                source.Read(nullptr, pos);
                if (block.lines.empty()) return {};
                return block;
            }
            const char c = view[pos];
            if (c == kUel.front()) {
                // An ESC that does not begin a UEL is an ordinary byte of the line.
                view = source.Peek(pos + kUel.size());
                if (view.substr(pos) == kUel) {
                    if (pos > lineStart) block.lines.push_back(LineText(view.substr(lineStart, pos - lineStart)));
                    if (pos > lineStart && IsEnterLanguage(block.lines.back())) {
                        block.lines.clear();
                        block.kind = PjlBlock::Kind::kJob;
                        return block;
                    }
                    source.Read(nullptr, pos);
                    // For a UEL right after a UEL, opened is true, there are no lines and pos is
                    // 9: the first is dropped and the outer loop starts at the second.
                    if (!opened || !block.lines.empty() || pos > kUel.size()) return block;
                    break;  // an empty block: look at the next one
                }
            }
            ++pos;
            if (c != '\n') continue;
            block.lines.push_back(LineText(view.substr(lineStart, pos - lineStart)));
            if (IsEnterLanguage(block.lines.back())) {
                block.lines.clear();
                block.kind = PjlBlock::Kind::kJob;
                return block;
            }
            // Checked after ENTER LANGUAGE, so 60 lines may come before it; any other 61st line is
            // a fault.
            if (block.lines.size() > kMaxBlockLines) {
                return Fault("more than " + std::to_string(kMaxBlockLines) + " lines in a PJL block");
            }
            lineStart = pos;
        }
    }
}
