// Sides and sheets per job; see job-counts.h.
#include "state/job-counts.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace {

// Jobs remembered at most: PAPPL keeps a bounded history of jobs, and so
// does this table (the oldest entries go first).
constexpr std::size_t kMaxJobs = 4096;

struct Printed {
    long sides = 0;
    long sheets = 0;
    bool duplex = false;
};

struct Table {
    std::mutex lock;
    std::map<std::string, Printed, std::less<>> jobs;
    std::deque<std::string> order;  // keys, oldest first
};

Table& Jobs() {
    static Table table;
    return table;
}

std::string UuidOf(pappl_job_t* job) {
    const char* uuid = ippGetString(papplJobGetAttribute(job, "job-uuid"), 0, nullptr);
    return uuid != nullptr ? uuid : "";
}

// The entry of `uuid`, made when missing. The table's lock is held.
Printed& Entry(Table& table, const std::string& uuid) {
    auto found = table.jobs.find(uuid);
    if (found != table.jobs.end()) return found->second;
    if (table.order.size() >= kMaxJobs) {
        table.jobs.erase(table.order.front());
        table.order.pop_front();
    }
    table.order.push_back(uuid);
    return table.jobs[uuid];
}

}  // namespace

void RegisterJob(pappl_job_t* job) {
    std::string uuid = UuidOf(job);
    if (uuid.empty()) return;
    Table& table = Jobs();
    std::lock_guard guard(table.lock);
    (void)Entry(table, uuid);
}

void AddPrintedSides(pappl_job_t* job, int sides, bool duplex) {
    if (sides <= 0) return;
    papplJobSetImpressionsCompleted(job, sides);
    std::string uuid = UuidOf(job);
    if (uuid.empty()) return;
    Table& table = Jobs();
    std::lock_guard guard(table.lock);
    Printed& printed = Entry(table, uuid);
    printed.sides += sides;
    // Every copy of a two-sided job starts on a front side (zxfilter and the
    // page feeder add white back sides), so the sides pair up in order.
    printed.sheets = duplex ? (printed.sides + 1) / 2 : printed.sides;
}

void NoteJobDuplex(pappl_job_t* job, bool duplex) {
    std::string uuid = UuidOf(job);
    if (uuid.empty()) return;
    Table& table = Jobs();
    std::lock_guard guard(table.lock);
    Entry(table, uuid).duplex = duplex;
}

void SetPrinterCountedSides(pappl_job_t* job, long sides) {
    if (sides < 0) return;
    std::string uuid = UuidOf(job);
    Table& table = Jobs();
    std::lock_guard guard(table.lock);
    long before = papplJobGetImpressionsCompleted(job);
    if (sides != before) papplJobSetImpressionsCompleted(job, static_cast<int>(sides - before));
    if (uuid.empty()) return;
    Printed& printed = Entry(table, uuid);
    printed.sides = sides;
    printed.sheets = printed.duplex ? (sides + 1) / 2 : sides;
}

std::optional<int> MediaSheetsCompleted(std::string_view uuid) {
    Table& table = Jobs();
    std::lock_guard guard(table.lock);
    auto found = table.jobs.find(uuid);
    if (found == table.jobs.end()) return std::nullopt;
    return static_cast<int>(found->second.sheets);
}
