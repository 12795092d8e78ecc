/*
 * Serves one print client from its opening to its close. Run splits the byte stream into blocks:
 * Answer replies to status exchanges through the writer, and ReadOneJob prints a job through a
 * PrintSink while a tap on the input copies the same bytes to the job file. Other threads end the
 * connection by raising stop_; the thread in Run then leaves its reads and waits by ReadError and
 * closes the socket itself. Byte faults are set as marks on the input before a job is read, and
 * are checked again at page ends and at the job's end.
 */
#include "connection.h"

#include <fcntl.h>
#include <sys/socket.h>

#include "pjl-block.h"
#include "pjl-command.h"
#include "replies.h"

namespace {

// How long the last replies may wait for a client before the connection closes.
constexpr std::chrono::seconds kFinishBound{10};

// Shared by all connections, so a job number is unique in the process. The first job is 1, and a
// job refused for want of a file uses up a number too.
std::atomic<uint64_t> jobSequence{0};

}  // namespace

// The writer takes the descriptor and stop_, so both members must be declared before it. The
// socket is made non-blocking, so that no read or write on it can hold a thread where stop_ does
// not reach it.
Connection::Connection(UniqueFd socket, uint64_t id, std::string peer, PrinterModel& model, ReadGate& gate,
                       Output output, const ConnectionSettings& settings, Log& log)
    : socket_(std::move(socket)),
      id_(id),
      peer_(std::move(peer)),
      model_(model),
      gate_(gate),
      output_(output),
      settings_(settings),
      log_(log),
      writer_(socket_.get(), stop_, [this] { return DeviceReply("USTATUS TIMED", model_.Report()); }) {
    ::fcntl(socket_.get(), F_SETFL, ::fcntl(socket_.get(), F_GETFL) | O_NONBLOCK);
}

Connection::~Connection() { Stop(); }

void Connection::Say(const std::string& text) { log_.Line("connection " + std::to_string(id_) + ": " + text); }

// Only signals: the socket stays open until Run closes it, so its descriptor number cannot be
// reused under a read still going on. stop_ is raised before the wake, so a woken waiter finds it
// raised.
void Connection::Stop() {
    writer_.Abort();  // raises stop_
    model_.Wake();
}

// dropped_ must be set before stop_ is raised. In the other order Run could see the stop, find
// dropped_ still false and close the connection in the ordinary way.
void Connection::Drop() {
    dropped_ = true;
    Stop();
}

// A connection that is idle or in a status exchange is left alone and gives false.
bool Connection::DropJob() {
    if (!inJob_.load()) return false;
    Drop();
    return true;
}

void Connection::DeviceChanged(const DeviceReport& report) {
    if (!settings_.noStatus && flags_.device.load()) writer_.Send(DeviceReply("USTATUS DEVICE", report));
}

// Replies are sent in the order of the lines. With noStatus set, USTATUS commands are passed over
// as well, so the flags stay off, but unknown lines are still counted: three lines with one
// unknown log "exchange of 3 lines, 0 answered, 1 not understood (status answers are off)".
void Connection::Answer(const std::vector<std::string>& lines) {
    unsigned answered = 0, unknown = 0;
    for (const std::string& line : lines) {
        PjlCommand command = ParsePjlCommand(line);
        if (command.kind == PjlCommand::Kind::kUnknown) ++unknown;
        if (settings_.noStatus || command.kind == PjlCommand::Kind::kNone ||
            command.kind == PjlCommand::Kind::kUnknown) {
            continue;
        }
        switch (command.kind) {
            case PjlCommand::Kind::kInfo:
                switch (command.info) {
                    case InfoCategory::kStatus: writer_.Send(DeviceReply("INFO STATUS", model_.Report())); break;
                    case InfoCategory::kConfig: writer_.Send(ConfigReply(model_.Toner(), settings_.tonerReport)); break;
                    case InfoCategory::kPageCount: writer_.Send(PageCountReply(model_.PagesPrinted())); break;
                    case InfoCategory::kId: writer_.Send(IdReply(settings_.model)); break;
                }
                ++answered;
                break;
            case PjlCommand::Kind::kEcho:
                writer_.Send(EchoReply(command.text));
                ++answered;
                break;
            // Changes what is sent later and gets no reply of its own, so it does not count as
            // answered.
            case PjlCommand::Kind::kUstatus:
                switch (command.which) {
                    case Unsolicited::kDevice: flags_.device = command.on; break;
                    case Unsolicited::kJob: flags_.job = command.on; break;
                    case Unsolicited::kPage: flags_.page = command.on; break;
                    case Unsolicited::kTimed: writer_.SetTimed(command.seconds); break;
                }
                break;
            case PjlCommand::Kind::kUstatusOff:
                flags_.device = flags_.job = flags_.page = false;
                // The timed status is kept by the writer, not in flags_, so it has to be turned
                // off separately.
                writer_.SetTimed(0);
                break;
            case PjlCommand::Kind::kNone:
            case PjlCommand::Kind::kUnknown:
                break;
        }
    }
    std::string text = "exchange of " + std::to_string(lines.size()) + " lines, " + std::to_string(answered) +
                       " answered";
    if (unknown > 0) text += ", " + std::to_string(unknown) + " not understood";
    if (settings_.noStatus) text += " (status answers are off)";
    Say(text);
}

// Arms the faults afresh for each job and turns their counts into positions on the connection.
// With start 1000 and a count of 500 the mark is at 1500; reached with 1500 bytes read, it passes
// 501, the number of the byte wanted next, which is past the count, so the fault plays.
void Connection::MarkFaults(SocketInput& input, uint64_t start, uint64_t number) {
    faultJob_ = " of job " + std::to_string(number);
    dropAt_ = {settings_.dropAtByte, settings_.dropAtByte > 0};
    stallAt_ = {settings_.stallAtByte, settings_.stallAtByte > 0};
    for (const ByteFault* fault : {&dropAt_, &stallAt_}) {
        if (!fault->pending) continue;
        // Bytes read past the count while the job's block was looked at are
        // caught by the pages that end after it, and by the job's end.
        input.SetMark(start + fault->at, [this, &input, start] { PassJobByte(input.total() - start + 1); });
    }
}

// The comparison is strict: a count of 500 lets 500 bytes through and plays when byte 501 is
// wanted, so the check at the end of a job of exactly 500 bytes does not play it. The drop is
// tested first and throws, so it wins over a stall at the same count.
void Connection::PassJobByte(uint64_t jobBytes) {
    if (dropAt_.pending && jobBytes > dropAt_.at) {
        // Cleared before the model is asked, so a refusal also settles the matter for this job and
        // reading goes on.
        dropAt_.pending = false;
        if (model_.TakeByteDrop()) {
            const std::string where = "at byte " + std::to_string(dropAt_.at);
            Say("drops the connection " + where + faultJob_);
            Drop();
            // Drop only signals; the throw is what takes this thread out of ReadJob to the handler
            // in ReadOneJob.
            throw ReadError("connection dropped " + where);
        }
    }
    if (stallAt_.pending && jobBytes > stallAt_.at) {
        stallAt_.pending = false;
        if (model_.TakeStall()) {
            Say("stops reading at byte " + std::to_string(stallAt_.at) + faultJob_);
            gate_.Hold(socket_.get(), stop_, true);
        }
    }
}

void Connection::SidePrinted(uint64_t number, const PageInfo& page, const std::string& name,
                             const std::string& checksum) {
    if (output_.printed == nullptr) return;
    const std::string error =
        output_.printed->Record({number, page.number, page.header.width, page.header.height, checksum, name});
    // A side that cannot be recorded does not fail the job, and only the connection's first such
    // error is logged.
    if (!error.empty() && !recordFailed_) {
        recordFailed_ = true;
        Say(error);
    }
}

// Creates the file, sets up the sink and the faults, reads, then takes the tap and marks away
// before judging the result. Each return without a successful Commit destroys the JobFile, which
// removes the temporary file.
bool Connection::ReadOneJob(ByteSource& source, SocketInput& input) {
    const uint64_t number = ++jobSequence;
    const std::string tag = "job " + std::to_string(number);
    std::unique_ptr<JobFile> file;
    if (output_.store != nullptr) {
        std::string error;
        file = output_.store->Create(error);
        if (!file) {
            Say(tag + " refused: " + error);
            return false;
        }
    }
    // Counts bytes taken from the source, not bytes received, which may be ahead. Every count
    // within the job is an offset less this one: a job from 1000 to 9000 is 8000 bytes long.
    const uint64_t start = source.offset();
    PrintSink::Hooks hooks{[this] { return stop_.raised(); },
                           [this](uint64_t page) {
                               Say("drops the connection at page " + std::to_string(page));
                               Drop();
                           },
                           [this, start](uint64_t end) { PassJobByte(end - start); },
                           nullptr};
    if (output_.printed != nullptr) {
        hooks.printed = [this, number](const PageInfo& page, const std::string& name, const std::string& checksum) {
            SidePrinted(number, page, name, checksum);
        };
    }
    PrintSink sink(model_, writer_, flags_, settings_, std::move(hooks));
    MarkFaults(input, start, number);
    inJob_ = true;
    JobResult result;
    try {
        if (file) {
            // The job's first bytes were read while its block was looked at.
            std::string_view early = source.Buffered();
            file->Take(reinterpret_cast<const uint8_t*>(early.data()), early.size());
            // Set only after the buffered bytes are in the file: those have already passed the
            // input, so the file gets every byte once and in order.
            input.SetTap(file.get());
        }
        result = ReadJob(source, sink, JobEnd::kAfterTrailer);
        // A job whole within what was read before its block was known to
        // be one meets its byte faults at its end.
        if (result.status == JobStatus::kOk || result.status == JobStatus::kCancelled) {
            PassJobByte(source.offset() - start);
        }
    } catch (const OutputError& error) {
        result = {JobStatus::kOutputFailed, error.what()};
    } catch (const ReadError& error) {
        result = {JobStatus::kReadFailed, error.what()};
    }
    // The tap points into `file`, which dies with this call, and the marks hold this job's start,
    // so neither may outlive the job. Both handlers above come through here.
    input.SetTap(nullptr);
    input.ClearMarks();
    inJob_ = false;
    // The tap may have written bytes that follow the job in the stream. Commit cuts the file to
    // this length, so they are not kept as part of it.
    const uint64_t length = source.offset() - start;
    const bool whole = result.status == JobStatus::kOk || result.status == JobStatus::kCancelled;
    if (!whole) {
        std::string why = result.status == JobStatus::kMalformed ? "malformed: " : "not read: ";
        // A stop shows up as a failed read, so stop_ is looked at last and names the real cause in
        // the log.
        if (stop_.raised()) why = dropped_ ? "dropped: " : "stopped: ";
        // Cut short: not kept; the pages it printed are in the record.
        Say(tag + " \"" + sink.name() + "\" " + why + result.message + " after " +
            std::to_string(sink.pagesPrinted()) + " pages");
        return false;
    }
    std::string stored;
    if (file) {
        // A failure to store is only logged: the job has printed, and the connection goes on to
        // its next block.
        StoredJob job = output_.store->Commit(*file, length);
        stored = job.error.empty() ? ", stored as " + job.path : ", not stored: " + job.error;
    }
    sink.Finish(true);
    Say(tag + (result.status == JobStatus::kCancelled ? " (cancelled by its sender) " : " ") + "\"" + sink.name() +
        "\": " + std::to_string(sink.pagesPrinted()) + " pages, " + std::to_string(length) + " bytes" + stored);
    return true;
}

// Every exception derived from std::exception is caught, so the opening and subscribing at the top
// are matched by their opposites below, however the loop ends.
void Connection::Run() {
    model_.ConnectionOpened();
    model_.Subscribe(*this);
    Say("opened from " + peer_);
    SocketInput input(socket_.get(), stop_, gate_, settings_.readRate, settings_.idle);
    ByteSource source([&input](uint8_t* buffer, std::size_t size) { return input.Read(buffer, size); });
    std::string reason = "closed by the client";
    try {
        for (bool open = true; open;) {
            PjlBlock block = ReadPjlBlock(source);
            switch (block.kind) {
                case PjlBlock::Kind::kEnd: open = false; break;
                case PjlBlock::Kind::kFault:
                    reason = "closed: " + block.fault;
                    open = false;
                    break;
                case PjlBlock::Kind::kExchange: Answer(block.lines); break;
                case PjlBlock::Kind::kJob:
                    if (!ReadOneJob(source, input)) {
                        reason = "closed after the job";
                        open = false;
                    }
                    break;
            }
        }
    } catch (const ReadError& error) {
        reason = stop_.raised() ? "closed by the simulator" : std::string("closed: ") + error.what();
    } catch (const std::exception& error) {
        // Out of memory or threads: this connection ends, the others go on.
        reason = std::string("closed on an internal fault: ") + error.what();
    }
    // Comes before the writer is ended, so that the model's device changes stop arriving for a
    // writer that is closing.
    model_.Unsubscribe(*this);
    if (dropped_) {
        // SO_LINGER 0: the close resets the connection instead of ending it.
        writer_.Abort();
        linger abrupt{1, 0};
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        reason = "dropped";
    } else {
        // Lets replies already queued reach the client, for ten seconds at most. An error of the
        // writer replaces the reason found by the loop.
        writer_.Finish(kFinishBound);
        const std::string error = writer_.error();
        if (!error.empty()) reason = "closed: " + error;
    }
    socket_.reset();
    model_.ConnectionClosed();
    Say(reason);
    // Set last: whoever sees finished() true may take the connection as done, so nothing after
    // this may use its members.
    finished_ = true;
}
