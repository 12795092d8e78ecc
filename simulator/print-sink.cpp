#include "print-sink.h"

#include "pjl-command.h"
#include "replies.h"
#include "text.h"

std::optional<std::string> JobLineName(std::string_view line, std::string_view command) {
    std::string_view rest = line;
    if (!EqualNoCase(NextWord(rest), "@PJL") || !EqualNoCase(NextWord(rest), command)) return std::nullopt;
    rest = Trim(rest);
    constexpr std::string_view kName = "NAME";
    if (rest.size() < kName.size() || !EqualNoCase(rest.substr(0, kName.size()), kName)) return std::nullopt;
    rest = Trim(rest.substr(kName.size()));
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest = Trim(rest.substr(1));
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    std::string_view word = NextWord(rest);
    return std::string(word);
}

PrintSink::PrintSink(PrinterModel& model, ReplyWriter& writer, const UnsolicitedFlags& flags, bool noStatus,
                     std::chrono::milliseconds pageTime, Hooks hooks)
    : model_(model),
      writer_(writer),
      flags_(flags),
      noStatus_(noStatus),
      pageTime_(pageTime),
      hooks_(std::move(hooks)) {}

PrintSink::~PrintSink() { Finish(false); }

void PrintSink::Send(const std::atomic<bool>& wanted, std::string reply) {
    if (!noStatus_ && wanted.load()) writer_.Send(std::move(reply));
}

void PrintSink::ReportStart() {
    if (startReported_) return;
    startReported_ = true;
    Send(flags_.job, JobStartReply(name_));
}

void PrintSink::ReportEnd() {
    if (endReported_) return;
    endReported_ = true;
    Send(flags_.job, JobEndReply(name_, printed_));
}

void PrintSink::PjlLine(std::string_view line) {
    if (std::optional<std::string> name = JobLineName(line, "JOB")) {
        if (!startReported_) name_ = ReplyJobName(*name);
        ReportStart();
        return;
    }
    std::string_view rest = line;
    if (EqualNoCase(NextWord(rest), "@PJL") && EqualNoCase(NextWord(rest), "SET")) {
        std::string setting = UpperCase(Trim(rest));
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
    if (model_.TakeDrop(page.number)) {
        hooks_.dropAt(page.number);
        throw OutputError("connection dropped at page " + std::to_string(page.number));
    }
}

void PrintSink::EndPage(const PageInfo& page) {
    const bool newSheet = !duplex_ || page.number % 2 == 1;
    if (!model_.PrintPage(page.number, name_, newSheet, pageTime_, hooks_.cancelled)) {
        throw OutputError("stopped before page " + std::to_string(page.number) + " printed");
    }
    ++printed_;
    Send(flags_.page, PageReply(printed_));
}

void PrintSink::TrailerLine(std::string_view line) {
    if (std::optional<std::string> name = JobLineName(line, "EOJ")) {
        if (name_.empty()) name_ = ReplyJobName(*name);
        ReportEnd();
    }
}

void PrintSink::Finish(bool whole) {
    if (whole) ReportEnd();
    if (!started_) return;
    started_ = false;
    model_.JobFinished(whole);
}
