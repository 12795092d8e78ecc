// "PDF -> pages": Ghostscript renders a PDF or PostScript document as
// binary PPM pages of exactly the model's pixel size, scaled to fit.
#include <fcntl.h>

#include "cups-filter.h"
#include "unique-handle.h"

extern char** environ;

std::vector<std::string> RenderCommand(const std::string& document, int dpi, long width, long height) {
    // A relative name could begin with '-' and be taken for a switch.
    std::string file = document.starts_with('/') ? document : "./" + document;
    return {"gs",
            "-q",
            "-dSAFER",
            "-dBATCH",
            "-dNOPAUSE",
            "-sDEVICE=ppmraw",
            "-r" + std::to_string(dpi),
            "-g" + std::to_string(width) + "x" + std::to_string(height),
            "-dFIXEDMEDIA",
            "-dPDFFitPage",
            "-dPSFitPage",
            "-sstdout=%stderr",
            "-sOutputFile=-",
            file};
}

std::string GhostscriptProgram() {
    const char* name = std::getenv("ZXCUPS_GS");
    return FindProgram(name != nullptr && *name != '\0' ? name : "gs");
}

pid_t StartRenderer(const std::string& document, int dpi, long width, long height, int outFd, std::string& error,
                    std::atomic<pid_t>* slot) {
    std::string gs = GhostscriptProgram();
    if (gs.empty()) {
        error = "Unable to find Ghostscript (gs)";
        return -1;
    }
    UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
    ChildSpec spec{gs, RenderCommand(document, dpi, width, height), std::move(env), nothing.get(), outFd};
    return StartChild(spec, error, slot);
}
