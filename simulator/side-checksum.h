// The checksum of a printed side in the printed-sides record: 64-bit
// FNV-1a of the side's decoded bytes, rows top to bottom, written as 16
// lower-case hex digits. Tests compute the same of the pages they sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SideChecksum {
public:
    static constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
    static constexpr uint64_t kPrime = 0x100000001b3ULL;

    void Add(const uint8_t* bytes, std::size_t size) {
        uint64_t hash = hash_;
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kPrime;
        hash_ = hash;
    }

    // The 16 hex digits.
    std::string Text() const {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text(16, '0');
        for (int i = 0; i < 16; ++i) text[static_cast<std::size_t>(i)] = kDigits[(hash_ >> (60 - 4 * i)) & 0xf];
        return text;
    }

private:
    uint64_t hash_ = kOffsetBasis;
};
