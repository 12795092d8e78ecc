// Fixtures of the simulator's tests: the real zxprinter-sim on 127.0.0.1
// with private ports and directories, a printer client that sends bytes and
// reads replies up to their form feeds, the control interface, and jobs
// made by the real zxfilter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filter-fixture.h"
#include "process-runner.h"
#include "simulated-printer.h"
#include "unique-handle.h"

inline constexpr const char* kUel = "\033%-12345X";

// zxprinter-sim started with `args` plus its ports (0), ready file and log
// in `dir`. Ends with `quit` unless the test ended it.
class Simulator {
public:
    Simulator(const std::string& dir, const std::vector<std::string>& args);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // True once the ready file named both ports.
    bool ready() const { return printPort_ != 0 && controlPort_ != 0; }
    uint16_t printPort() const { return printPort_; }

    // Sends one control command and returns its reply line ("" when none came).
    std::string Control(const std::string& command) const;
    // The value of `field` in the `status` line ("" when it has none).
    std::string Status(const std::string& field) const;
    // Waits until the `status` line's `field` is `value`.
    bool WaitForStatus(const std::string& field, const std::string& value) const;

    std::string Log() const;
    bool WaitForLog(const std::string& text) const;

    // Sends `quit` and waits for the end.
    RunResult Quit();
    // Sends `signal` and waits for the end.
    RunResult EndWith(int signal);

private:
    std::string logPath_;
    std::unique_ptr<RunningProgram> program_;
    uint16_t printPort_ = 0, controlPort_ = 0;
    bool ended_ = false;
};

// A printer client: one connection to the print port.
class PrinterClient {
public:
    // Connects with a small send buffer, so that a printer that stops
    // reading holds the sender soon. connected() says whether it did.
    explicit PrinterClient(uint16_t port);
    ~PrinterClient();
    PrinterClient(const PrinterClient&) = delete;
    PrinterClient& operator=(const PrinterClient&) = delete;

    bool connected() const { return static_cast<bool>(fd_); }
    int connectError() const { return connectError_; }

    // Sends all of `bytes` on a thread of its own; sendDone() once it ended.
    void SendInBackground(std::string bytes);
    bool sendDone() const { return sendDone_.load(); }
    std::size_t bytesSent() const { return sent_.load(); }
    // Waits for the background send to end; true when all was sent.
    bool FinishSending();
    // Sends `bytes` and waits until they are sent.
    bool Send(const std::string& bytes);
    void ShutdownWrite();
    // Gives up on the printer: ends a send it holds and resets the
    // connection (a close that ends it in order could not come past the
    // bytes it has not read).
    void Abort();

    // The next reply, up to and including its form feed; "" when the
    // connection ended first or none came.
    std::string NextReply();
    // Whether any byte has come that no call took yet; does not wait.
    bool HasReceived();
    // The next `count` replies joined.
    std::string NextReplies(int count);
    // Everything up to the end of the connection.
    std::string ReadToEnd();
    // True once the connection ended (an end of input or an error);
    // `reset` tells whether the printer reset it.
    bool WaitForEnd();
    bool reset() const { return reset_.load(); }

private:
    // Reads what has arrived without waiting; false once the connection ended.
    bool ReadAvailable();

    UniqueFd fd_;
    int connectError_ = 0;
    std::string received_;
    bool ended_ = false;
    std::atomic<bool> reset_{false};
    std::thread sender_;
    std::atomic<bool> sendDone_{false};
    std::atomic<bool> sendFailed_{false};
    std::atomic<std::size_t> sent_{0};
};

// The tests: jobs from the real filter in the fixture's model tree, and a
// simulator whose output directory is "<dir>/out".
class SimulatorTest : public FilterTest {
protected:
    void SetUp() override;

    // The job zxfilter makes of `pages` (all of one size) with rc settings
    // and a title (none when empty).
    std::string MakeJob(const std::vector<Page>& pages, const std::string& settings = "",
                        const std::string& title = "");
    // `count` noise pages of `size` x `size` pixels: about 3 x size^2 bytes each in a job.
    std::string MakeNoiseJob(int count, int size, const std::string& title);

    std::unique_ptr<Simulator> Start(std::vector<std::string> args);
    // Names of the files in the output directory but the printed-sides record.
    std::vector<std::string> OutputFiles() const;
    // The printed-sides record so far.
    std::vector<PrintedSide> PrintedSides() const;
    // The record a printer makes of pages 1 to `pages` of `job` (zxfilter's
    // bytes, decoded with libcups) as its job number `number`, named `name`.
    static std::vector<PrintedSide> SidesOf(const std::string& job, uint64_t number, const std::string& name,
                                            std::size_t pages);

    std::string outDir;
};

// The offset of the header of page `page` (from 1) in `job`; npos when it has fewer.
std::size_t PageOffset(const std::string& job, int page);

// An exchange: UEL, "@PJL", the lines with "\r\n", UEL.
std::string Exchange(const std::vector<std::string>& lines);

// Every USTATUS on, then "@PJL ECHO go"; and the answer to the ECHO.
extern const std::string kAll;
extern const std::string kEchoGo;

// Five noise pages of about 0.9 MB each make a job for tests that hold its
// sender: what follows the page that waits (the third at the latest) is
// far more than the client's and the printer's buffers hold (about
// 0.5 MB), so the sender is held while the printer does not read.
inline constexpr int kPages = 5;
inline constexpr int kPageSize = 560;

// The replies the simulator sends.
std::string DeviceReply(const std::string& head, int code, const std::string& display, bool online);
std::string JobStart(const std::string& name);
std::string JobEnd(const std::string& name, int pages);
std::string JobEnd(const std::string& name, const std::string& pages);
std::string PageReply(int page);
// USTATUS DEVICE of a printing and a ready printer.
extern const std::string kPrinting;
extern const std::string kReady;
