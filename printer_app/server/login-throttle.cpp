// How fast passwords may be tried (see login-throttle.h).
#include "server/login-throttle.h"

#include <algorithm>
#include <functional>
#include <random>

namespace {

// The most accounts and addresses remembered at once: the oldest are
// forgotten first, once their failures are old enough not to matter.
constexpr std::size_t kMaxRecords = 4096;
// A count is forgotten this long after its last failure (or its lock's end).
constexpr auto kForgetAfter = std::chrono::minutes(15);
// The delay doubles at most this many times.
constexpr int kMaxDoublings = 5;
// An address (which may be many users' behind one router) is locked after
// this many times the refusals that lock an account.
constexpr int kAddressFailuresFactor = 4;

}  // namespace

LoginThrottle& Throttle() {
    static LoginThrottle throttle;
    return throttle;
}

void LoginThrottle::Configure(const Settings& settings) {
    std::lock_guard guard(lock_);
    settings_ = settings;
    records_.clear();
}

LoginThrottle::Record& LoginThrottle::Of(const std::string& key) {
    if (records_.size() >= kMaxRecords && records_.count(key) == 0) {
        auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
            return std::max(a.second.last, a.second.lockedUntil) < std::max(b.second.last, b.second.lockedUntil);
        });
        records_.erase(oldest);
    }
    return records_[key];
}

void LoginThrottle::Forget(std::chrono::steady_clock::time_point now) {
    for (auto it = records_.begin(); it != records_.end();) {
        const Record& record = it->second;
        if (now - std::max(record.last, record.lockedUntil) > kForgetAfter) {
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t LoginThrottle::Digest(const std::string& password) const {
    const std::size_t digest = std::hash<std::string>{}(key_ + password);
    return digest == 0 ? 1 : digest;
}

LoginThrottle::Turn LoginThrottle::Begin(const std::string& account, const std::string& address,
                                         const std::string& password) {
    std::lock_guard guard(lock_);
    if (key_.empty()) {
        std::random_device random;
        for (int i = 0; i < 4; ++i) key_ += std::to_string(random());
    }
    const std::size_t guess = Digest(password);
    const auto now = std::chrono::steady_clock::now();
    if (records_.size() >= kMaxRecords / 2) Forget(now);
    Turn turn;
    Record& byAccount = Of("user " + account);
    Record& byAddress = Of("address " + address);
    for (Record* record : {&byAccount, &byAddress}) {
        if (record->lockedUntil > now) turn.locked = true;
    }
    if (turn.locked) return turn;
    for (Record* record : {&byAccount, &byAddress}) {
        // A lock that has ended starts a fresh count.
        if (record->lockedUntil != std::chrono::steady_clock::time_point{}) *record = {};
        record->last = now;
        // The password refused last, again: it brings the lock no nearer.
        if (record->failures > 0 && record->lastGuess == guess) continue;
        record->lastGuess = guess;
        ++record->failures;
        const int locking = record == &byAccount ? settings_.failures : settings_.failures * kAddressFailuresFactor;
        if (settings_.lockout.count() > 0 && record->failures >= locking) {
            record->lockedUntil = now + settings_.lockout;
            turn.lockStarted = true;
        }
    }
    return turn;
}

void LoginThrottle::Succeeded(const std::string& account, const std::string& address) {
    std::lock_guard guard(lock_);
    records_.erase("user " + account);
    records_.erase("address " + address);
}

std::chrono::milliseconds LoginThrottle::RefusalDelay(const std::string& account, const std::string& address) {
    std::lock_guard guard(lock_);
    int failures = 1;
    for (const std::string& key : {"user " + account, "address " + address}) {
        if (auto it = records_.find(key); it != records_.end()) failures = std::max(failures, it->second.failures);
    }
    return settings_.delay * (1 << std::min(failures - 1, kMaxDoublings));
}
