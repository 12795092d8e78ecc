// Pipes binary PPM pages from one descriptor to another (into zxfilter),
// checking every page header, with hooks around each page.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

// The result of piping PPM pages from one descriptor to another.
enum class PumpResult { Done, Cancelled, BadInput, WriteFailed };

// What PumpPages does around each page.
struct PumpHooks {
    // Called before the first byte of a page is written (the place to start
    // the program that reads `out`). Returning false stops the pump with
    // WriteFailed; the hook sets the message.
    std::function<bool(std::string& error)> beforePage;
    // Called after every page read: `sent` is false for a blank page that
    // was dropped. The hook may write to `out` (a white page, say).
    // Returning false stops the pump with WriteFailed.
    std::function<bool(bool sent, std::string& error)> afterPage;
    // Pages (numbered from 1 in this call) for which it returns true are
    // read but not written when every byte is 0xFF (white). Empty: none.
    std::function<bool(long page)> mayDropBlank;
    // The pump stops after this many pages; 0: at the end of the input.
    long maxPages = 0;
};

// Copies P6 pages from `in` to `out`, checking that each is `width` x
// `height` pixels with maxval 255, with `hooks` around each page. Pages are
// moved inside the kernel (splice) where `in` and `out` allow it; `out`
// should be a pipe. Stops early when `cancelled` is raised. `error` says
// what was wrong for BadInput and WriteFailed.
[[nodiscard]] PumpResult PumpPages(int in, int out, long width, long height, const std::atomic<bool>& cancelled,
                                   const PumpHooks& hooks, std::string& error);

// The header of the PPM page at the current offset of `in`, read byte by
// byte (nothing beyond the header is consumed): its width and height, or
// nullopt with `error` set when it is no P6 header with maxval 255. At the
// end of the input it returns nullopt with `error` empty.
struct PpmPageSize {
    long width = 0;
    long height = 0;
};
std::optional<PpmPageSize> ReadPpmPageHeader(int in, std::string& error);

// What WidenPipe asks for: the most a pipe of the job library holds.
inline constexpr std::size_t kWidePipeBytes = 1 << 20;

// Asks the kernel for a 1 MiB buffer for the pipe `fd`, so that a page
// passes with fewer switches between writer and reader; keeps the size it
// has when that is refused.
void WidenPipe(int fd);

// The P6 header of a `width` x `height` page with maxval 255.
std::string PpmHeader(long width, long height);

// Writes a white P6 page to `out`. False when a write fails or `cancelled`
// interrupts it.
[[nodiscard]] bool WriteWhitePage(int out, long width, long height, const std::atomic<bool>& cancelled);
