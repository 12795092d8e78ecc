// The idle printers' status poll; see status-monitor.h. PAPPL's main loop
// picks the printers due and applies the answers (its timer callbacks, where
// printers are looked up by id); one thread of the monitor's own does the
// network work in between, so that a slow printer never holds the loop.
#include "devices/status-monitor.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devices/device-status.h"
#include "devices/socket-connect.h"
#include "log/app-log.h"
#include "printer-connect.h"
#include "status-session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kConnectTimeout = std::chrono::seconds(2);
// Together with the connect limit, a silent printer can hold the single worker for about 5 s, and
// the polls queued behind it wait that long.
constexpr auto kAnswerWait = std::chrono::seconds(3);

struct Poll {
    int printerId = 0;
    std::string uri;
};

// With `unreachable` empty and both flags false, the printer took the connection but gave no
// status in time.
struct Answer {
    Poll poll;
    std::string unreachable;  // why, when the printer could not be reached
    bool answered = false;
    bool yielded = false;     // ended for a job that wants the printer: says nothing
    zxpjl::PrinterStatus status;
};

class Monitor {
public:
    // The flag is set under the lock so that the worker cannot miss it between testing its
    // condition and going to sleep. A poll in flight sees it through its stop callback. If Start
    // never ran, there is no thread to join.
    ~Monitor() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    // Call once: assigning over a running std::thread terminates the program. The interval is set
    // before the thread exists, so the worker reads it without a race.
    void Start(std::chrono::seconds interval) {
        interval_ = interval;
        worker_ = std::thread(&Monitor::Work, this);
    }

    // Main loop: queues the idle socket printers that are due.
    void PickDue(pappl_system_t* system) {
        papplSystemIteratePrinters(
            system,
            [](pappl_printer_t* printer, void* data) {
                auto* self = static_cast<Monitor*>(data);
                const char* uri = papplPrinterGetDeviceURI(printer);
                if (uri == nullptr || std::string_view(uri).substr(0, 9) != "socket://") return;
                if (papplPrinterGetNumberOfActiveJobs(printer) > 0 || !StatusMonitoringOn(uri)) return;
                // The poll carries the printer's id, not its pointer, because the printer may be
                // deleted before the answer is applied.
                self->Queue({papplPrinterGetID(printer), uri});
            },
            this);
    }

    // Main loop: applies the answers that came in.
    void ApplyAnswers(pappl_system_t* system) {
        std::deque<Answer> answers;
        {
            std::lock_guard guard(lock_);
            // Taking the whole queue in one swap keeps the lock short, so the worker can go on
            // while the reports are made.
            answers.swap(answers_);
        }
        for (const Answer& answer : answers) {
            if (answer.yielded) continue;
            pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, answer.poll.printerId, nullptr);
            if (printer == nullptr || papplPrinterIsDeleted(printer)) continue;
            // A job that started meanwhile reports for itself.
            const char* uri = papplPrinterGetDeviceURI(printer);
            // The URI is compared again because the printer may have been given another device
            // while the poll ran.
            if (uri == nullptr || answer.poll.uri != uri || papplPrinterGetNumberOfActiveJobs(printer) > 0) continue;
            // A failed connection is handled before NoteStatusAnswered, so it is not recorded as a
            // printer that stays silent.
            if (!answer.unreachable.empty()) {
                ReportUnreachable(printer, answer.unreachable, false);
                continue;
            }
            NoteStatusAnswered(answer.poll.uri, answer.answered);
            if (answer.answered) {
                ReportPrinterStatus(printer, answer.status, false);
            } else {
                ReportReachable(printer);
                LogPrinter(printer, PAPPL_LOGLEVEL_WARN,
                           "The printer at %s did not answer a status request within %d s: its status is not "
                           "monitored (asked again in %d minutes)",
                           answer.poll.uri.c_str(), static_cast<int>(kAnswerWait.count()),
                           static_cast<int>(kSilentRetry.count()));
            }
        }
    }

    void JobWants(const std::string& uri, bool wants) {
        std::lock_guard guard(lock_);
        int& jobs = jobsWanting_[uri];
        // Jobs are counted, not flagged: with two jobs on one URI, the first to end leaves 1 and
        // polls still give way. The floor of 0 absorbs an end without a start.
        jobs = std::max(0, jobs + (wants ? 1 : -1));
        // Erasing at 0 matters, since JobWanting tests only whether the entry exists.
        if (jobs == 0) jobsWanting_.erase(uri);
    }

private:
    struct Schedule {
        Clock::time_point due{};
        int failures = 0;
        bool queued = false;
    };

    void Queue(Poll poll) {
        std::lock_guard guard(lock_);
        Schedule& schedule = schedules_[poll.uri];
        // `queued` stays set from here until the worker has its answer, so a slow poll is not
        // queued a second time. A new entry's `due` is the clock's epoch, which makes its first
        // poll due at once.
        if (schedule.queued || Clock::now() < schedule.due) return;
        schedule.queued = true;
        polls_.push_back(std::move(poll));
        wake_.notify_all();
    }

    void Work() {
        std::unique_lock guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !polls_.empty(); });
            if (stopping_) return;
            Poll poll = std::move(polls_.front());
            polls_.pop_front();
            // Ask must run unlocked: its stop callback takes this same non-recursive mutex and
            // would deadlock, and the main loop would wait on the network.
            guard.unlock();
            Answer answer = Ask(poll);
            guard.lock();
            Schedule& schedule = schedules_[poll.uri];
            schedule.queued = false;
            // Only an unreachable printer adds a failure; any other outcome, a yielded poll
            // included, resets the count.
            schedule.failures = answer.unreachable.empty() ? 0 : std::min(schedule.failures + 1, 16);
            // With a 10 s interval, failures 1 to 4 wait 20, 40, 80 and 160 s; the fifth gives 320
            // s, cut to the 300 s of kMaxPollBackoff.
            auto wait = std::min<Clock::duration>(interval_ * (1 << std::min(schedule.failures, 5)), kMaxPollBackoff);
            // The half second taken off lets a poll that ended just after a timer tick be due at
            // the tick one interval later, instead of missing it narrowly.
            schedule.due = Clock::now() + (schedule.failures == 0 ? interval_ : wait) - std::chrono::milliseconds(500);
            answers_.push_back(std::move(answer));
        }
    }

    bool Stopping() {
        std::lock_guard guard(lock_);
        return stopping_;
    }

    bool JobWanting(const std::string& uri) {
        std::lock_guard guard(lock_);
        return jobsWanting_.count(uri) > 0;
    }

    // One poll: a connection, one status exchange, closed.
    Answer Ask(const Poll& poll) {
        Answer answer{poll, {}, false, false, {}};
        std::string error;
        SocketAddress address = SocketUriAddress(poll.uri, error);
        // A URI that cannot be parsed counts as unreachable, so it backs off too.
        if (!error.empty()) {
            answer.unreachable = error;
            return answer;
        }
        std::string why;
        auto stop = [&] { return Stopping() || JobWanting(poll.uri); };
        if (JobWanting(poll.uri)) {
            answer.yielded = true;
            return answer;
        }
        UniqueFd sock = zxpjl::ConnectPrinter(address.host, address.port, kConnectTimeout, stop, why);
        // A connection given up for a job must not be reported as an unreachable printer.
        if (!sock && JobWanting(poll.uri)) {
            answer.yielded = true;
            return answer;
        }
        if (!sock) {
            answer.unreachable = "The printer at " + address.host + ":" + address.port + " cannot be reached: " + why;
            return answer;
        }
        zxpjl::StatusListener quiet;
        // The session borrows the descriptor; `sock`, declared earlier, outlives it and closes the
        // connection on return.
        zxpjl::StatusSession session(sock.get(), quiet);
        answer.answered = session.Query(kAnswerWait, stop);
        answer.status = session.status();
        // A complete answer is kept even if a job has just arrived; ApplyAnswers drops it if that
        // job is active by then.
        answer.yielded = !answer.answered && JobWanting(poll.uri);
        return answer;
    }

    std::chrono::seconds interval_{10};
    // Guards the flag, both queues and both maps. Stopping and JobWanting lock it themselves, so
    // never call them with it held.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Poll> polls_;
    std::deque<Answer> answers_;
    std::map<std::string, Schedule> schedules_;
    std::map<std::string, int> jobsWanting_;  // by URI: the jobs that want the printer now
    std::thread worker_;
};

Monitor& TheMonitor() {
    static Monitor monitor;
    return monitor;
}

bool PickDue(pappl_system_t* system, void* /*data*/) {
    TheMonitor().PickDue(system);
    // Returning true keeps PAPPL's timer repeating.
    return true;
}

bool ApplyAnswers(pappl_system_t* system, void* /*data*/) {
    TheMonitor().ApplyAnswers(system);
    return true;
}

}  // namespace

void JobWantsPrinter(const std::string& uri, bool wants) { TheMonitor().JobWants(uri, wants); }

void StartStatusMonitor(pappl_system_t* system, std::chrono::seconds interval) {
    // Without an interval neither thread nor timers exist; JobWants then merely keeps its counts.
    if (interval.count() <= 0) return;
    TheMonitor().Start(interval);
    papplSystemAddTimerCallback(system, 0, static_cast<int>(interval.count()), PickDue, nullptr);
    papplSystemAddTimerCallback(system, 0, 1, ApplyAnswers, nullptr);
}
