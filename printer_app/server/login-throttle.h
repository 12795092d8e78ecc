// How fast passwords may be tried: each refused login counts against its
// account and against the address it came from; every refusal is answered
// after a delay that grows with the failures, and after a few in a row the
// account (or the address) is locked for a while: no password is checked
// for it then, the right one neither. A login that succeeds clears its
// account's and address's count. The same refused password tried again
// (a client that retries what its user typed) is refused again after the
// same delay but counts once: only new guesses bring the lock nearer.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class LoginThrottle {
public:
    struct Settings {
        std::chrono::milliseconds delay{1000};  // after the first refusal; doubled by each further one
        int failures = 5;                       // refusals in a row that lock an account (an address: 4 times as many)
        std::chrono::seconds lockout{300};      // how long a lock lasts
    };

    // Where a login stands before its password is checked.
    struct Turn {
        bool locked = false;       // refused without a check
        bool lockStarted = false;  // this attempt's failure would be the one that locks
    };

    void Configure(const Settings& settings);
    [[nodiscard]] const Settings& settings() const { return settings_; }

    // A login of `account` from `address` with `password` begins: counted
    // as a failure until it succeeds (so that many at once count as many),
    // unless the account or the address is locked, or the password is the
    // one last refused there.
    [[nodiscard]] Turn Begin(const std::string& account, const std::string& address, const std::string& password);
    // It succeeded: both counts are cleared.
    void Succeeded(const std::string& account, const std::string& address);
    // How long the refusal of a login of `account` from `address` is held
    // back (the same for every refusal of the same count).
    [[nodiscard]] std::chrono::milliseconds RefusalDelay(const std::string& account, const std::string& address);

private:
    struct Record {
        int failures = 0;
        std::chrono::steady_clock::time_point last{}, lockedUntil{};
        std::size_t lastGuess = 0;  // keyed digest of the password last counted (0: none)
    };
    // A digest of `password` under a key made at start (never the password itself).
    std::size_t Digest(const std::string& password) const;
    Record& Of(const std::string& key);
    void Forget(std::chrono::steady_clock::time_point now);

    std::mutex lock_;
    Settings settings_;
    std::string key_;  // random, made once
    std::map<std::string, Record> records_;
};

// The server's throttle.
LoginThrottle& Throttle();
