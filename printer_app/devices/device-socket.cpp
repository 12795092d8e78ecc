// The socket:// device: a job's start, its bytes as PAPPL writes them
// (each piece in the job's send-with-retries loop) and its end, a cancelled
// job's too; see socket-device.h.
#include "devices/socket-device.h"

#include <memory>
#include <utility>

#include "devices/device-status.h"
#include "log/app-log.h"

SocketDevice::SocketDevice(std::string uri, SocketAddress address, std::string uriError)
    : uri_(std::move(uri)),
      address_(std::move(address)),
      label_(address_.host + ":" + address_.port),
      uriError_(std::move(uriError)) {}

SocketDevice::~SocketDevice() { WantPrinter(false); }

std::string SocketDevice::BeginJob(pappl_job_t* job) {
    sock_.reset();
    session_.reset();
    statusOpen_ = false;
    j_ = SocketJob{};
    j_.job = job;
    j_.printer = papplJobGetPrinter(job);
    countsPages_ = true;
    if (!uriError_.empty()) return uriError_;
    WantPrinter(true);
    KeepFromStart();
    if (std::string why = Connect(); !why.empty()) {
        Done();
        return why;
    }
    OpenStatus();
    return {};
}

ssize_t SocketDevice::Write(const void* bytes, std::size_t size) {
    // After the cancelled end, or once every side printed: dropped.
    if (j_.cutForCancel || j_.allPrinted) return static_cast<ssize_t>(size);
    if (j_.finished || !sock_ || !j_.error.empty()) return -1;
    std::string_view data(static_cast<const char*>(bytes), size);
    const uint64_t chunkStart = j_.taken;
    Keep(data);
    j_.taken += size;
    const bool named = j_.stream.headerDone();
    if (!j_.blind && !j_.stream.Feed(data)) {
        j_.blind = true;
        countsPages_ = false;
        LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
               "The job is not one zxfilter wrote (%s): it goes to the printer as it is and, should the "
               "connection drop, again whole",
               j_.stream.fault().c_str());
    }
    if (!named && j_.stream.headerDone()) ExpectJobName();
    return Pump(data, chunkStart) ? static_cast<ssize_t>(size) : -1;
}

std::string SocketDevice::EndJob(bool keep) {
    j_.finished = true;
    const bool cancelled = JobCancelled(j_.job);
    if (!j_.error.empty() || !sock_ || (!keep && !cancelled)) {
        Close();
        return j_.error;
    }
    if (j_.allPrinted) {
        // The new connection carried nothing of the job.
    } else if (cancelled) {
        EndCancelled();
    } else {
        // The printer has the job once it reports its end and the
        // connection ends in order; after a drop the rest goes over a new
        // one first.
        (void)Resends([this](bool again) {
            if (again && !j_.allPrinted) {
                const Sent rest = PushAvailable({}, j_.taken);
                if (rest == Sent::Dropped) return zxpjl::ConnectionEnd::kDropped;
                if (rest == Sent::Stopped) return zxpjl::ConnectionEnd::kDone;
            }
            if (j_.allPrinted) return zxpjl::ConnectionEnd::kDone;
            WaitForJobEnd();
            return EndConnection() == Sent::Dropped ? zxpjl::ConnectionEnd::kDropped : zxpjl::ConnectionEnd::kDone;
        });
    }
    CountTaken();
    Close();
    EndMessages();
    return j_.error;
}

// Sends the stream's bytes from j_.sent to what has come (`chunk` holds
// the last of them, from `chunkStart`; earlier ones are read from the
// kept file); after a drop, connects again and goes on. False with
// j_.error set when the job cannot go on.
bool SocketDevice::Pump(std::string_view chunk, uint64_t chunkStart) {
    Sent sent = Sent::Stopped;
    const bool went = Resends([&](bool /*again*/) {
        sent = PushAvailable(chunk, chunkStart);
        return sent == Sent::Dropped ? zxpjl::ConnectionEnd::kDropped : zxpjl::ConnectionEnd::kDone;
    });
    return went && sent == Sent::All;
}

// A cancelled job at its end: cut at the page it reached when zxfilter did
// not end it itself, then the connection closed in order.
void SocketDevice::EndCancelled() {
    if (!j_.cutForCancel && CutsForCancel() && !j_.stream.complete()) {
        std::optional<uint64_t> cut = NextBoundary(j_.sent);
        if (!cut || *cut != j_.sent || SendCancelledEnd() != Sent::All) {
            LogJob(j_.job, PAPPL_LOGLEVEL_WARN,
                   "Cancelled: the job's stream ends inside a page; the connection to %s is closed", label_.c_str());
            return;
        }
    }
    (void)EndConnection();
}

bool OpenSocketDevice(pappl_device_t* device, const char* uri, const char* /*name*/) {
    // The connection is made when a job starts, where the job can wait for
    // the printer and say so (PAPPL would retry a failed open for ever with
    // the queue paused).
    std::string error;
    SocketAddress address = SocketUriAddress(uri, error);
    AdoptDevice(device, std::make_unique<SocketDevice>(uri, std::move(address), std::move(error)));
    return true;
}
