// zxrender: Ghostscript as a library, rendering a document as binary PPM
// pages on standard output for zxfilter, band by band, handed over to a
// pipe without a copy (see page-sink.h).
//
//   zxrender [--downstream BYTES] [--] GHOSTSCRIPT-ARGUMENT...
//
// The arguments are Ghostscript's, as the job library gives them for its
// ppmraw rendering, without -sDEVICE and -sOutputFile: the pages are the
// same, byte for byte. BYTES: what the pipes after the one on standard
// output can hold, when the pages are spliced on (0 when the reader of
// standard output reads them itself).
#include <cstddef>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Ghostscript's interface, as its headers declare it.
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include "display-device.h"
#include "page-sink.h"

namespace {

// An upper bound for --downstream: no pipe chain of the job library holds
// more.
constexpr std::size_t kMaxDownstream = 64 * 1024 * 1024;

// Owner of a Ghostscript instance.
class GhostscriptInstance {
public:
    GhostscriptInstance() {
        if (gsapi_new_instance(&instance_, nullptr) < 0) instance_ = nullptr;
    }
    ~GhostscriptInstance() {
        if (instance_ == nullptr) return;
        if (initialised_) gsapi_exit(instance_);
        gsapi_delete_instance(instance_);
    }
    GhostscriptInstance(const GhostscriptInstance&) = delete;
    GhostscriptInstance& operator=(const GhostscriptInstance&) = delete;

    void* get() const { return instance_; }

    // Runs the arguments; returns Ghostscript's code (0 when all went well).
    int Run(std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        initialised_ = true;
        int code = gsapi_init_with_args(instance_, static_cast<int>(argv.size()), argv.data());
        int exitCode = gsapi_exit(instance_);
        initialised_ = false;
        if (code == 0 || code == gs_error_Quit) return exitCode;
        return code;
    }

private:
    void* instance_ = nullptr;
    bool initialised_ = false;
};

// Ghostscript's own output (its messages, and what a document prints)
// goes to standard error: standard output carries the pages only.
int ToStandardError(void*, const char* text, int length) {
    return static_cast<int>(std::fwrite(text, 1, static_cast<std::size_t>(length), stderr));
}

int NoInput(void*, char*, int) { return 0; }

// Hands the display device our callback table when it asks for it.
int Callout(void*, void* handle, const char* deviceName, int id, int size, void* data) {
    if (deviceName == nullptr || std::strcmp(deviceName, "display") != 0 || id != DISPLAY_CALLOUT_GET_CALLBACK ||
        size < static_cast<int>(sizeof(gs_display_get_callback_t))) {
        return -1;  // not ours
    }
    auto* device = static_cast<DisplayDevice*>(handle);
    auto* answer = static_cast<gs_display_get_callback_t*>(data);
    answer->callback = device->callbacks();
    answer->caller_handle = device->handle();
    return 0;
}

int Usage() {
    std::fputs("Usage: zxrender [--downstream BYTES] [--] GHOSTSCRIPT-ARGUMENT...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t downstream = 0;
    int first = 1;
    while (first < argc) {
        std::string_view arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg != "--downstream" || first + 1 >= argc) break;
        std::string_view value = argv[first + 1];
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), downstream);
        if (ec != std::errc() || end != value.data() + value.size() || downstream > kMaxDownstream) return Usage();
        first += 2;
    }
    if (first >= argc) return Usage();

    PageSink sink(1, downstream);
    DisplayDevice device(sink);
    GhostscriptInstance gs;
    if (gs.get() == nullptr) {
        std::fputs("zxrender: Ghostscript could not be started\n", stderr);
        return 1;
    }
    gsapi_set_stdio(gs.get(), NoInput, ToStandardError, ToStandardError);
    gsapi_register_callout(gs.get(), Callout, &device);
    gsapi_set_arg_encoding(gs.get(), GS_ARG_ENCODING_UTF8);

    std::vector<std::string> args = {"zxrender", "-sDEVICE=display",
                                     "-dDisplayFormat=" + std::to_string(DisplayDevice::Format())};
    for (int i = first; i < argc; ++i) args.emplace_back(argv[i]);
    int code = gs.Run(args);
    if (device.failed()) {
        std::fprintf(stderr, "zxrender: the pages could not be written: %s\n", std::strerror(sink.error()));
        return 1;
    }
    return code == 0 ? 0 : 1;
}
