/*
 * Holds the printer's state behind one mutex and derives the reported status from it afresh each
 * time. The setters and the job calls change a field and then go through ChangedLocked, which
 * tells listeners of a new report and wakes the jobs waiting in PrintPage. PrintPage is where a
 * job meets that state: it applies the faults that are due, waits on the condition variable, and
 * counts the page last. Methods ending in Locked expect the caller to hold the mutex.
 */
#include "printer-model.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// Whether the job named `jobName` is the one named `name`: the same name,
// or the name after the job number and host a sender puts first
// ("42@host NAME").
bool NamesJob(std::string_view jobName, std::string_view name) {
    if (jobName == name) return true;
    // The first space splits off the tag, so a name may hold spaces itself: "42@host My Doc" gives
    // the tag "42@host" and the name "My Doc".
    const std::size_t space = jobName.find(' ');
    if (space == std::string_view::npos || jobName.substr(space + 1) != name) return false;
    const std::string_view tag = jobName.substr(0, space);
    const std::size_t at = tag.find('@');
    // Refuses "@host" (no number), "42" (no @) and "42@" (no host).
    if (at == 0 || at == std::string_view::npos || at + 1 == tag.size()) return false;
    return std::all_of(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

PrinterModel::PrinterModel(const Setup& setup)
    : paperOut_(setup.paperOut),
      doorOpen_(setup.doorOpen),
      offline_(setup.offline),
      toner_(setup.toner),
      paperOutAtPage_(setup.paperOutAtPage),
      jamAtPage_(setup.jamAtPage),
      dropAtPage_(setup.dropAtPage),
      dropsLeft_(setup.dropTimes),
      stallLeft_(setup.stallAtByte),
      paperOutForJob_(setup.paperOutForJob) {
    // Gives ChangedLocked a first report to compare with, so listeners hear only of real
    // differences.
    lastReport_ = ReportLocked();
}

void PrinterModel::Subscribe(Listener& listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(&listener);
}

void PrinterModel::Unsubscribe(Listener& listener) {
    std::lock_guard lock(mutex_);
    std::erase(listeners_, &listener);
}

DeviceConditions PrinterModel::ConditionsLocked() const {
    DeviceConditions c;
    c.doorOpen = doorOpen_;
    c.jam = jam_;
    c.paperOut = paperOut_;
    // Level 0 is empty, 1 to kTonerLowLevel is low; a level below 0 counts as neither.
    c.tonerEmpty = std::any_of(toner_.begin(), toner_.end(), [](int level) { return level == 0; });
    c.tonerLow = std::any_of(toner_.begin(), toner_.end(),
                             [](int level) { return level > 0 && level <= kTonerLowLevel; });
    c.printing = jobsPrinting_ > 0;
    return c;
}

DeviceReport PrinterModel::ReportLocked() const {
    DeviceStatus status = ReportedStatus(ConditionsLocked());
    return {status, !status.stopsPrinting && !offline_};
}

void PrinterModel::ChangedLocked() {
    DeviceReport report = ReportLocked();
    // A change that leaves the report alike tells nobody: a second job starting takes
    // jobsPrinting_ from 1 to 2, and `printing` stays true.
    if (!(report == lastReport_)) {
        lastReport_ = report;
        for (Listener* listener : listeners_) listener->DeviceChanged(report);
    }
    // A wait for printing to go on checks again.
    changed_.notify_all();
}

DeviceReport PrinterModel::Report() const {
    std::lock_guard lock(mutex_);
    return ReportLocked();
}

TonerLevels PrinterModel::Toner() const {
    std::lock_guard lock(mutex_);
    return toner_;
}

uint64_t PrinterModel::PagesPrinted() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

void PrinterModel::SetPaperOut(bool out) {
    std::lock_guard lock(mutex_);
    paperOut_ = out;
    ChangedLocked();
}

void PrinterModel::SetJam(bool jam) {
    std::lock_guard lock(mutex_);
    jam_ = jam;
    ChangedLocked();
}

void PrinterModel::SetDoorOpen(bool open) {
    std::lock_guard lock(mutex_);
    doorOpen_ = open;
    ChangedLocked();
}

void PrinterModel::SetToner(std::size_t index, int level) {
    std::lock_guard lock(mutex_);
    if (index < toner_.size()) toner_[index] = level;
    ChangedLocked();
}

void PrinterModel::SetOffline(bool offline) {
    std::lock_guard lock(mutex_);
    offline_ = offline;
    ChangedLocked();
}

void PrinterModel::ConnectionOpened() {
    std::lock_guard lock(mutex_);
    ++connections_;
}

void PrinterModel::ConnectionClosed() {
    std::lock_guard lock(mutex_);
    --connections_;
}

void PrinterModel::JobStarted() {
    std::lock_guard lock(mutex_);
    ++jobsPrinting_;
    ChangedLocked();
}

void PrinterModel::JobFinished(bool whole) {
    std::lock_guard lock(mutex_);
    --jobsPrinting_;
    if (whole) ++jobs_;
    ChangedLocked();
}

bool PrinterModel::TakePageDrop(uint64_t pageInJob) {
    if (dropAtPage_ == 0 || pageInJob != dropAtPage_) return false;
    // Page and byte drops spend the same dropsLeft_. TakeByteDrop locks the mutex itself, so it
    // must not be held here; dropAtPage_ is const and needs no lock.
    return TakeByteDrop();
}

bool PrinterModel::TakeByteDrop() {
    std::lock_guard lock(mutex_);
    if (dropsLeft_ == 0) return false;
    --dropsLeft_;
    return true;
}

bool PrinterModel::TakeStall() {
    std::lock_guard lock(mutex_);
    // Reads and clears in one step under the lock, so two connections cannot both get true.
    return std::exchange(stallLeft_, false);
}

bool PrinterModel::PrintPage(uint64_t pageInJob, std::string_view jobName, bool newSheet,
                             std::chrono::milliseconds pageTime, const std::function<bool()>& cancelled,
                             const std::function<void()>& printed) {
    std::unique_lock lock(mutex_);
    if (!paperOutForJob_.empty() && NamesJob(jobName, paperOutForJob_)) {
        // Each fault is used up as it is set; once the operator clears it, neither this page nor a
        // later job is stopped by it again.
        paperOutForJob_.clear();
        paperOut_ = true;
    }
    if (paperOutAtPage_ != 0 && pageInJob == paperOutAtPage_) {
        paperOutAtPage_ = 0;
        paperOut_ = true;
    }
    if (jamAtPage_ != 0 && pageInJob == jamAtPage_) {
        jamAtPage_ = 0;
        jam_ = true;
    }
    // Listeners must hear of the new fault before the wait below begins.
    ChangedLocked();
    // Testing `cancelled` first lets a connection that is ending leave while the paper is still
    // out.
    auto printable = [&] { return cancelled() || !ReportedStatus(ConditionsLocked()).stopsPrinting; };
    if (!printable()) {
        ++waiting_;
        changed_.wait(lock, printable);
        --waiting_;
    }
    if (cancelled()) return false;
    // Waiting releases the lock, so other connections and the operator can go on meanwhile. It
    // returns true only when cancelled; a door opened during this time holds up the next page, not
    // this one.
    if (pageTime.count() > 0 && changed_.wait_for(lock, pageTime, cancelled)) return false;
    if (printed) printed();
    ++pages_;
    if (newSheet) ++sheets_;
    return true;
}

void PrinterModel::Wake() {
    // Under the lock, the notice cannot fall between a waiter's check of `cancelled` and its
    // sleep.
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

PrinterModel::Counters PrinterModel::Snapshot() const {
    std::lock_guard lock(mutex_);
    return {ReportLocked(), jobs_, pages_, sheets_, connections_, waiting_ > 0};
}
