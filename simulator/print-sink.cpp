/*
 * Turns the reader's callbacks for one job into calls on the printer model and into unsolicited
 * replies to the client. Header lines settle the name and the sidedness and start the job. Each
 * page then goes through BeginPage, Rows and EndPage, so the checksum begun for a page is the one
 * handed on when that page prints. Two flags keep the start and end replies to one each, and
 * started_ pairs JobStarted in the model with a single JobFinished. A dropped or cancelled page
 * leaves by an OutputError.
 */
#include "print-sink.h"

#include "pjl-command.h"
#include "replies.h"
#include "text.h"

namespace {

// The job of another host whose end --foreign-job-end-at-page reports.
constexpr std::string_view kForeignJobName = "FOREIGN JOB";
constexpr uint64_t kForeignJobPages = 99;

}  // namespace

std::optional<std::string> JobLineName(std::string_view line, std::string_view command) {
    std::string_view rest = line;
    // NextWord takes its word off `rest`, so the order of the two tests matters: the second one
    // sees the word after @PJL.
    if (!EqualNoCase(NextWord(rest), "@PJL") || !EqualNoCase(NextWord(rest), command)) return std::nullopt;
    rest = Trim(rest);
    constexpr std::string_view kName = "NAME";
    if (rest.size() < kName.size() || !EqualNoCase(rest.substr(0, kName.size()), kName)) return std::nullopt;
    rest = Trim(rest.substr(kName.size()));
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest = Trim(rest.substr(1));
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        // Quoted, NAME="a b" gives a b; unquoted, NAME=a b gives only a. Without a closing quote,
        // find returns npos and the rest of the line is the name.
        return std::string(rest.substr(0, rest.find('"')));
    }
    std::string_view word = NextWord(rest);
    return std::string(word);
}

PrintSink::PrintSink(PrinterModel& model, ReplyWriter& writer, const UnsolicitedFlags& flags,
                     const ConnectionSettings& settings, Hooks hooks)
    : model_(model), writer_(writer), flags_(flags), settings_(settings), hooks_(std::move(hooks)) {}

PrintSink::~PrintSink() { Finish(false); }

void PrintSink::Send(const std::atomic<bool>& wanted, std::string reply) {
    if (!settings_.noStatus && wanted.load()) writer_.Send(std::move(reply));
}

void PrintSink::ReportStart() {
    if (startReported_) return;
    startReported_ = true;
    Send(flags_.job, JobStartReply(name_));
}

void PrintSink::ReportEnd() {
    if (endReported_) return;
    endReported_ = true;
    Send(flags_.job, JobEndReply(name_, settings_.jobEndPages.empty() ? std::to_string(printed_)
                                                                      : settings_.jobEndPages));
}

void PrintSink::PjlLine(std::string_view line) {
    if (std::optional<std::string> name = JobLineName(line, "JOB")) {
        // Once the start is reported, a later JOB line no longer renames the job.
        if (!startReported_) name_ = ReplyJobName(*name);
        ReportStart();
        return;
    }
    std::string_view rest = line;
    if (EqualNoCase(NextWord(rest), "@PJL") && EqualNoCase(NextWord(rest), "SET")) {
        std::string setting = UpperCase(Trim(rest));
        // Blanks go first, so "DUPLEX = ON" compares equal to "DUPLEX=ON".
        std::erase(setting, ' ');
        if (setting == "DUPLEX=ON") duplex_ = true;
        if (setting == "DUPLEX=OFF") duplex_ = false;
        return;
    }
    if (IsEnterLanguage(line) && !started_) {
        // A job without a JOB line starts here, without a name.
        ReportStart();
        started_ = true;
        model_.JobStarted();
    }
}

void PrintSink::BeginPage(const PageInfo& page) {
    if (model_.TakePageDrop(page.number)) {
        hooks_.dropAt(page.number);
        throw OutputError("connection dropped at page " + std::to_string(page.number));
    }
    rowBytes_ = page.header.bytesPerLine;
    checksum_ = SideChecksum();
}

void PrintSink::Rows(const uint8_t* row, uint32_t count) {
    // One decoded row stands for `count` equal rows; adding it each time makes the checksum cover
    // the full height of the side.
    for (uint32_t i = 0; i < count; ++i) checksum_.Add(row, rowBytes_);
}

void PrintSink::EndPage(const PageInfo& page) {
    if (hooks_.pageEnds) hooks_.pageEnds(page.headerOffset + kPwgHeaderSize + page.encodedBytes);
    // Two-sided, pages 1, 2, 3 give true, false, true: two sheets.
    const bool newSheet = !duplex_ || page.number % 2 == 1;
    std::function<void()> printed;
    // Capturing by reference works because PrintPage calls this before it returns.
    if (hooks_.printed) printed = [&] { hooks_.printed(page, name_, checksum_.Text()); };
    if (!model_.PrintPage(page.number, name_, newSheet, settings_.pageTime, hooks_.cancelled, printed)) {
        throw OutputError("stopped before page " + std::to_string(page.number) + " printed");
    }
    // Reached only when the page printed, so a cancelled page stays out of PAGES=.
    ++printed_;
    Send(flags_.page, PageReply(printed_));
    if (page.number == settings_.foreignJobEndAtPage) {
        // Another host's job on the same printer ends meanwhile.
        Send(flags_.job, JobEndReply(kForeignJobName, std::to_string(kForeignJobPages)));
    }
}

void PrintSink::TrailerLine(std::string_view line) {
    if (std::optional<std::string> name = JobLineName(line, "EOJ")) {
        // The EOJ name only fills in for a missing JOB name.
        if (name_.empty()) name_ = ReplyJobName(*name);
        ReportEnd();
    }
}

void PrintSink::Finish(bool whole) {
    if (whole) ReportEnd();
    if (!started_) return;
    // Cleared so that the destructor's Finish(false) after a Finish(true) does not finish the job
    // twice.
    started_ = false;
    model_.JobFinished(whole);
}
