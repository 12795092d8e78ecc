// Two renderers of one PDF at once; see renderer-pair.h.
#include "renderer-pair.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "unique-handle.h"

// Settles whether a PDF is split between two renderers, and runs such a split from start to
// finish. The run starts one renderer for the odd pages and perhaps one for the even, each writing
// into its own pipe, and PumpInterleaved merges the pipes into `out`. Its result and its count of
// pages then decide which renderer is stopped, which may end by itself, and whose error is
// reported.
RendererChoice ChooseRendererCount() {
    const char* renderers = std::getenv("ZXCUPS_RENDERERS");
    const std::string_view chosen = renderers != nullptr ? renderers : "";
    RendererChoice choice;
    choice.forced = chosen == "2";
    // "1" rules out a second renderer and "2" skips the processor test; unset or any other value
    // leaves it to that test.
    choice.two = chosen != "1" && (choice.forced || SecondRendererHasAProcessor());
    return choice;
}

bool BeginsAsPdf(const std::string& path) {
    constexpr std::string_view kPdf = "%PDF-";
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char head[kPdf.size()] = {};
    std::size_t got = 0;
    // A read may return fewer bytes than asked. A file that can't be opened or is too short leaves
    // `got` below 5, so the comparison fails.
    while (file && got < sizeof head) {
        ssize_t n = ::read(file.get(), head + got, sizeof head - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return std::string_view(head, got) == kPdf;
}

RendererPairResult RenderWithTwoRenderers(const RenderRequest& request, int out, const std::atomic<bool>& cancelled,
                                          const PumpHooks& hooks, RendererSlots slots,
                                          const std::function<bool()>& wantEven) {
    RendererPairResult result;
    RenderRequest odd = request;
    // RenderCommand looks at `page` first, and a page above 0 would make it ignore `parity`.
    odd.page = 0;
    odd.parity = "odd";
    RenderRequest even = odd;
    even.parity = "even";
    UniqueFd oddPages, evenPages;
    // The renderer of the odd pages starts at once: the first page comes as
    // soon as with one renderer.
    RendererStart oddRenderer = StartRendererPipe(odd, oddPages, slots.odd);
    if (!oddRenderer) {
        result.pump = PumpResult::WriteFailed;
        result.error = std::move(oddRenderer.error);
        return result;
    }
    const pid_t oddPid = oddRenderer.pid;
    pid_t evenPid = 0;
    if (!wantEven || wantEven()) {
        RendererStart evenRenderer = StartRendererPipe(even, evenPages, slots.even);
        if (!evenRenderer) {
            oddPages.reset();
            (void)EndRenderer(oddPid, true, slots.odd);
            result.pump = PumpResult::WriteFailed;
            result.error = std::move(evenRenderer.error);
            return result;
        }
        evenPid = evenRenderer.pid;
    }
    std::string pumpError;
    result.pump = PumpInterleaved(oddPages.get(), evenPid > 0 ? evenPages.get() : -1, out, request.width,
                                  request.height, cancelled, hooks, result.pages, pumpError);
    // Closed before the waits below: a renderer blocked on a full pipe that nobody reads would
    // never end.
    oddPages.reset();
    evenPages.reset();
    // After a bad page, the renderer whose turn it was ends by itself (its
    // failure is the one to report); any other renderer is stopped.
    const bool badPage = result.pump == PumpResult::BadInput;
    // After 0 pages the turn was page 1's (odd); after 3 it was page 4's (even).
    const bool oddAtFault = badPage && result.pages % 2 == 0;
    const bool evenAtFault = badPage && !oddAtFault;
    const bool unwanted = result.pump != PumpResult::Done;
    std::string oddError = EndRenderer(oddPid, unwanted && !oddAtFault, slots.odd).error;
    std::string evenError = evenPid > 0 ? EndRenderer(evenPid, unwanted && !evenAtFault, slots.even).error : "";
    // `error` stays empty here, so callers must look at `pump` to notice a cancel.
    if (cancelled) return result;
    if (badPage) {
        std::string& atFault = oddAtFault ? oddError : evenError;
        result.error = !atFault.empty() ? atFault : pumpError;
    } else if (!pumpError.empty()) {
        result.error = pumpError;
    } else {
        result.error = !oddError.empty() ? oddError : evenError;
    }
    return result;
}
