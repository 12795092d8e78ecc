// "PDF -> pages": Ghostscript renders a PDF or PostScript document as binary
// PPM pages of exactly the model's pixel size, each page scaled to fit.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "unique-handle.h"

// How the pages are placed on the device's page. By default Ghostscript's
// own page fitting (PDFFitPage, PSFitPage) scales each page to fit, turns
// it where that fits better, and centres it; `scale` then scales that about
// the centre of the page (below 1: into the printable area; above 1: to
// fill the page, cropped). Without `fitPage` the pages keep their own size
// and their origin moves by `offsetX`, `offsetY` (points), which centres
// them.
struct PageFitting {
    bool fitPage = true;
    double scale = 1.0;
    double offsetX = 0.0, offsetY = 0.0;
};

// What to render: the document, its pixel size and, for one page only, its
// number (1 = first).
struct RenderRequest {
    std::string document;
    int dpi = 600;
    long width = 0;
    long height = 0;
    long page = 0;  // 0: every page in order
    // With page 0: the first and last page to render (0: from the first, to
    // the last).
    long firstPage = 0;
    long lastPage = 0;
    // With page 0, a PDF's pages of one parity only: "odd" or "even" ("":
    // all of them). With a first and a last page: every other page of that
    // range, from its first ("odd") or its second ("even").
    std::string parity{};
    PageFitting fitting{};
    // The document is read as PDF only, by Ghostscript's PDF interpreter,
    // whatever its first bytes say: no PostScript in it runs. Without it
    // Ghostscript takes a document for PostScript unless it begins like a
    // PDF (the CUPS front end renders PostScript so).
    bool pdfOnly = false;
};

// The Ghostscript argument vector (program name first) for `request`, its
// pages going to standard output.
std::vector<std::string> RenderCommand(const RenderRequest& request);

// The Ghostscript program: ZXCUPS_GS when set, else "gs", found in PATH.
// Empty when there is none.
std::string GhostscriptProgram();

// The program that renders pages: zxrender (Ghostscript's library, its
// pages handed to the pipe without a copy) where it is installed, or
// ZXCUPS_RENDER names it; the gs program when ZXCUPS_GS is set,
// ZXCUPS_RENDER is "gs", or there is no zxrender. The pages are the same.
struct RendererProgram {
    std::string path;     // empty: none found
    bool library = false;  // zxrender rather than gs
};
RendererProgram ChooseRenderer();

// The argument vector for `program` (its name first) rendering `request`.
std::vector<std::string> RendererArguments(const RendererProgram& program, const RenderRequest& request);

// The number of pages of the PDF `document`, counted by Ghostscript;
// nullopt when it cannot tell.
std::optional<long> CountPdfPages(const std::string& document);

// The size of a PDF page in points (its media box, turned by its /Rotate).
struct PdfPageSize {
    double width = 0, height = 0;
};

// The number of pages of a PDF and the size of its first page (nullopt
// when it has none or its media box is not one).
struct PdfFacts {
    long pages = 0;
    std::optional<PdfPageSize> firstPage;
};

// The facts of the PDF `document`, read by one run of Ghostscript (as
// CountPdfPages counts the pages); nullopt when it cannot tell its pages.
std::optional<PdfFacts> ReadPdfFacts(const std::string& document);

// Converts the PostScript `document` into the PDF file `pdf` (so that its
// pages can be taken in any order). Returns "" or a message.
std::string ConvertToPdf(const std::string& document, const std::string& pdf);

// A renderer started, or why it could not be.
struct [[nodiscard]] RendererStart {
    pid_t pid = -1;
    std::string error;  // for the user, when it did not start
    explicit operator bool() const { return pid > 0; }
};

// Starts Ghostscript for `request`, its pages going to `outFd` and its
// messages to standard error. `slot` (may be nullptr) gets the id as
// StartChild stores it.
RendererStart StartRenderer(const RenderRequest& request, int outFd, std::atomic<pid_t>* slot);

// StartRenderer into a new pipe, widened to 1 MiB, whose read end goes to
// `pages`.
RendererStart StartRendererPipe(const RenderRequest& request, UniqueFd& pages, std::atomic<pid_t>* slot);

// Whether a second renderer would have a processor of its own: two
// renderers and their zxfilter, and the renderers this process runs
// already (started and not yet ended) with a zxfilter each, fit in the
// processors it may run on. One job of zxfilter-cups gets two renderers on
// a machine with three processors or more; the printer application, with
// many jobs at once, renders each with one once the processors are busy.
bool SecondRendererHasAProcessor();

// Every renderer started here has a TMPDIR of its own (a new directory in
// the job's), which EndRenderer removes with everything in it.

// How a renderer ended.
struct [[nodiscard]] RendererEnd {
    int status = 0;     // its exit status, or 128 + the signal that ended it
    std::string error;  // "Ghostscript failed to render the document (status N)"; empty: no failure
    explicit operator bool() const { return error.empty(); }
};

// Waits for the renderer `pid` once the reader of its pages has closed
// them, and clears `slot` (may be nullptr). `unwanted`: its pages are no
// longer read, so it is stopped first and its end is no failure.
RendererEnd EndRenderer(pid_t pid, bool unwanted, std::atomic<pid_t>* slot);
