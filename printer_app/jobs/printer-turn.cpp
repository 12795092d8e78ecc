// The printers' turns; see printer-turn.h.
#include "jobs/printer-turn.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace {

// Who prints on one printer now and who waits.
struct PrinterTurns {
    bool busy = false;
    int rasterWaiting = 0;       // raster documents waiting (they go first)
    std::multiset<int> waiting;  // job ids whose threads wait
};

std::mutex turnsLock;
std::condition_variable turnsChanged;
std::map<int, PrinterTurns> turns;  // by printer id

}  // namespace

PrinterTurn::PrinterTurn(int printerId, int jobId) : printerId_(printerId) {
    std::unique_lock guard(turnsLock);
    PrinterTurns& printer = turns[printerId_];
    printer.waiting.insert(jobId);
    turnsChanged.wait(guard, [&] {
        return !printer.busy && printer.rasterWaiting == 0 && *printer.waiting.begin() == jobId;
    });
    printer.waiting.erase(printer.waiting.find(jobId));
    printer.busy = true;
}

PrinterTurn::PrinterTurn(int printerId) : printerId_(printerId) {
    std::unique_lock guard(turnsLock);
    PrinterTurns& printer = turns[printerId_];
    ++printer.rasterWaiting;
    turnsChanged.wait(guard, [&] { return !printer.busy; });
    --printer.rasterWaiting;
    printer.busy = true;
}

PrinterTurn::~PrinterTurn() {
    {
        std::lock_guard guard(turnsLock);
        turns[printerId_].busy = false;
    }
    turnsChanged.notify_all();
}
