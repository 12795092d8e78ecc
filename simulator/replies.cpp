/*
 * Builds the text of the replies and sends nothing itself. Reply makes the first line, the caller
 * adds its own lines, and Finished closes the whole with the form feed; EchoReply writes its first
 * line directly. Names go between quotes as given, so job names need to pass through ReplyJobName
 * first.
 */
#include "replies.h"

#include "text.h"

namespace {

constexpr std::string_view kEnd = "\r\n";

std::string Reply(std::string_view head) {
    std::string out = "@PJL ";
    out += head;
    out += kEnd;
    return out;
}

std::string Finished(std::string out) {
    out += '\f';
    return out;
}

}  // namespace

std::string DeviceReply(std::string_view head, const DeviceReport& report) {
    std::string out = Reply(head);
    out += "CODE=" + std::to_string(report.status.code) + "\r\n";
    out += "DISPLAY=\"";
    out += report.status.display;
    out += "\"\r\n";
    out += report.online ? "ONLINE=TRUE\r\n" : "ONLINE=FALSE\r\n";
    return Finished(std::move(out));
}

std::string ConfigReply(const TonerLevels& toner, bool tonerReport) {
    std::string out = Reply("INFO CONFIG");
    out += "IN TRAYS [1 ENUMERATED]\r\n\tINTRAY1\r\nDUPLEX\r\n";
    if (tonerReport) {
        out += "TONER [" + std::to_string(kToners.size()) + " ENUMERATED]\r\n";
        for (std::size_t i = 0; i < kToners.size(); ++i) {
            out += '\t';
            // The same index serves both lists, so `toner` must be in the order of kToners.
            out += kToners[i].pjl;
            out += '=';
            out += toner[i] == kTonerUnknown ? std::string("UNKNOWN") : std::to_string(toner[i]);
            out += kEnd;
        }
    }
    return Finished(std::move(out));
}

std::string PageCountReply(uint64_t pages) {
    return Finished(Reply("INFO PAGECOUNT") + "PAGECOUNT=" + std::to_string(pages) + "\r\n");
}

std::string IdReply(std::string_view model) {
    return Finished(Reply("INFO ID") + "\"ZELNOR " + UpperCase(model) + "\"\r\n");
}

std::string EchoReply(std::string_view text) {
    std::string out = "@PJL ECHO ";
    out += text;
    out += kEnd;
    return Finished(std::move(out));
}

std::string JobStartReply(std::string_view name) {
    return Finished(Reply("USTATUS JOB") + "START\r\nNAME=\"" + std::string(name) + "\"\r\n");
}

std::string JobEndReply(std::string_view name, std::string_view pages) {
    return Finished(Reply("USTATUS JOB") + "END\r\nNAME=\"" + std::string(name) + "\"\r\nPAGES=" +
                    std::string(pages) + "\r\n");
}

std::string PageReply(uint64_t page) { return Finished(Reply("USTATUS PAGE") + std::to_string(page) + "\r\n"); }

std::string ReplyJobName(std::string_view name) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, which keeps UTF-8 characters whole. Dropping bytes before
        // measuring means that they do not use up the limit.
        if (u < 0x20 || u == 0x7f || c == '"') continue;
        out += c;
    }
    if (out.size() > kMaxJobNameBytes) {
        std::size_t cut = kMaxJobNameBytes;
        // Back to the first byte of a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}
