// The conformance suites in a private directory; see conformance-suites.h.
#include "conformance-suites.h"

#include <cups/cups.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "cups-test-support.h"
#include "process-runner.h"
#include "test-documents.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCupsSuiteDir = "/usr/share/cups/ipptool";

// A PostScript page of `width` x `height` points with a label and a square.
std::string PsPage(int width, int height, const std::string& label) {
    return "<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) +
           "] >> setpagedevice\n/Helvetica findfont 24 scalefont setfont 72 " + std::to_string(height - 100) +
           " moveto (" + label + ") show 0 0 1 setrgbcolor 72 72 144 144 rectfill showpage\n";
}

std::string PsDocument(int width, int height, int pages) {
    std::string ps = "%!PS\n";
    for (int page = 1; page <= pages; ++page) ps += PsPage(width, height, "Page " + std::to_string(page));
    return ps;
}

// Renders PostScript to PPM pages of `width` x `height` pixels at `dpi`.
void RenderPs(const std::string& ps, const std::string& ppm, int dpi, int width, int height) {
    RunOptions options;
    options.input = ps;
    RunResult result = RunProgram(GhostscriptPath(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                                      "-r" + std::to_string(dpi),
                                                      "-g" + std::to_string(width) + "x" + std::to_string(height),
                                                      "-dFIXEDMEDIA", "-dPSFitPage", "-sOutputFile=" + ppm, "-"},
                                  options);
    ASSERT_EQ(result.status, 0) << result.err;
}

void MakeJpeg(const std::string& ps, const std::string& path, const std::string& device) {
    RunOptions options;
    options.input = ps;
    RunResult result = RunProgram(GhostscriptPath(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                                                      "-r72", "-sOutputFile=" + path, "-"},
                                  options);
    ASSERT_EQ(result.status, 0) << result.err;
}

// ipptool reads every FILE of a suite before it runs it. The documents of
// resolutions and colour spaces the printer does not offer are never sent
// (their tests skip), so empty files stand in for them.
void AddStandIns(const std::string& dir, const std::string& text, const std::regex& file) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), file); it != std::sregex_iterator(); ++it) {
        fs::path path = fs::path(dir) / (*it)[1].str();
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        WriteFileBytes(path, "");
    }
}

// One raster document a self-certification test generates.
struct RasterDocument {
    std::string type;   // "srgb_8"
    int dpi = 0;
    std::string media;  // PWG media name
    int pages = 1;

    std::string FileName() const {
        return "generated/" + media + "-" + type + "-" + std::to_string(dpi) + "dpi-" + std::to_string(pages) +
               "p.pwg";
    }
};

std::string Setting(const std::string& block, const std::string& key) {
    std::smatch match;
    std::regex pattern(key + "\\s+(\\S+)");
    return std::regex_search(block, match, pattern) ? match[1].str() : "";
}

// What the GENERATE-FILE block `generate` of the test `test` (its text up
// to the block) asks for, as ipptool would make it for `offer`: "auto" is
// the printer's best colour space, "min" and "max" its resolutions, the
// media the job's own or else the printer's default.
RasterDocument Requested(const std::string& test, const std::string& generate, const RasterOffer& offer) {
    RasterDocument document;
    document.type = Setting(generate, "COLORSPACE");
    if (document.type == "auto") {
        bool srgb = std::find(offer.types.begin(), offer.types.end(), "srgb_8") != offer.types.end();
        document.type = offer.color && srgb ? "srgb_8" : "sgray_8";
    }
    std::string resolution = Setting(generate, "RESOLUTION");
    if (!offer.resolutions.empty()) {
        auto [low, high] = std::minmax_element(offer.resolutions.begin(), offer.resolutions.end());
        document.dpi = resolution == "min" ? *low : resolution == "max" ? *high : std::atoi(resolution.c_str());
    }
    if (std::string pages = Setting(generate, "NUM-PAGES"); !pages.empty()) document.pages = std::stoi(pages);
    std::smatch media;
    static const std::regex kMedia("ATTR keyword media \"?([^\"\\s]+)");
    document.media = std::regex_search(test, media, kMedia) && media[1].str()[0] != '$' ? media[1].str()
                                                                                         : offer.defaultMedia;
    return document;
}

// Makes `document` in `dir` with zxpwgsample, or an empty stand-in for a
// colour space the printer does not offer (its test skips).
void Make(const RasterDocument& document, const std::string& dir, const RasterOffer& offer) {
    fs::path path = fs::path(dir) / document.FileName();
    if (fs::exists(path)) return;
    fs::create_directories(path.parent_path());
    if (std::find(offer.types.begin(), offer.types.end(), document.type) == offer.types.end()) {
        WriteFileBytes(path, "");
        return;
    }
    ASSERT_TRUE(document.type == "srgb_8" || document.type == "sgray_8") << "zxpwgsample makes no " << document.type;
    pwg_media_t* media = pwgMediaForPWG(document.media.c_str());
    ASSERT_NE(media, nullptr) << document.media;
    const int widthPt = media->width * 72 / 2540, heightPt = media->length * 72 / 2540;
    std::string ppm = path.string() + ".ppm";
    RenderPs(PsDocument(widthPt, heightPt, document.pages), ppm, document.dpi, media->width * document.dpi / 2540,
             media->length * document.dpi / 2540);
    std::string type = document.type;
    std::replace(type.begin(), type.end(), '_', '-');
    MakePwg(ppm, path, type, document.dpi);
    fs::remove(ppm);
}

// The copy of a self-certification test file for Debian 12's ipptool and
// for a printer nobody attends:
//  - ipptool 2.4 has no GENERATE-FILE: each is a FILE made beforehand;
//  - PAUSE would wait for a person at a terminal: it goes;
//  - the media-needed check waits two minutes for the printer to report
//    paper taken out, which only a printer that reports its paper does
//    (the printer simulator's, not a file:// printer's): it runs only when
//    ZXPRINTER_MONITORS_PAPER is defined; the print job before it always
//    runs.
std::string Adapted(const std::string& text, const std::string& dir, const RasterOffer& offer) {
    static const std::regex kGenerate("GENERATE-FILE\\s*\\{([^}]*)\\}");
    std::string adapted =
        "# Copied by zxprinter's tests and adapted to Debian 12's ipptool: GENERATE-FILE made\n"
        "# beforehand, PAUSE removed, the media-needed check only for a printer that reports paper.\n";
    std::size_t done = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kGenerate); it != std::sregex_iterator(); ++it) {
        const std::size_t at = static_cast<std::size_t>(it->position(0));
        const std::size_t testStart = text.rfind("\n{", at);
        RasterDocument document =
            Requested(text.substr(testStart == std::string::npos ? 0 : testStart, at - testStart), (*it)[1], offer);
        Make(document, dir, offer);
        adapted += text.substr(done, at - done) + "FILE \"" + document.FileName() + "\"";
        done = at + static_cast<std::size_t>(it->length(0));
    }
    adapted += text.substr(done);
    adapted = std::regex_replace(adapted, std::regex("\\n[ \\t]*PAUSE [^\\n]*"), "");
    const std::string name = std::string("NAME \"") + kMediaNeededCheck;
    if (std::size_t at = adapted.find(name); at != std::string::npos) {
        adapted.insert(at, "SKIP-IF-NOT-DEFINED ZXPRINTER_MONITORS_PAPER\n\t");
    }
    return adapted;
}

}  // namespace

RasterOffer RasterOfferFrom(const std::string& out) {
    // The value ipptool displayed for `name` ("name (type) = value"), and
    // the values of a list of them.
    auto displayed = [&](const std::string& name) {
        std::smatch match;
        return std::regex_search(out, match, std::regex(name + " \\([^)]*\\) = (\\S+)")) ? match[1].str() : "";
    };
    auto values = [&](const std::string& name) {
        std::vector<std::string> list;
        std::istringstream text(displayed(name));
        for (std::string value; std::getline(text, value, ',');) list.push_back(value);
        return list;
    };
    RasterOffer offer;
    offer.defaultMedia = displayed("media-default");
    offer.color = displayed("color-supported") == "true";
    offer.types = values("pwg-raster-document-type-supported");
    for (const std::string& resolution : values("pwg-raster-document-resolution-supported")) {
        offer.resolutions.push_back(std::atoi(resolution.c_str()));  // "150dpi" (square)
    }
    return offer;
}

void PrepareCupsSuites(const std::string& dir, int dpi) {
    for (const char* name : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
        fs::copy_file(fs::path(kCupsSuiteDir) / name, fs::path(dir) / name);
    }
    std::string a4 = PsDocument(595, 842, 3), letter = PsDocument(612, 792, 3);
    MakePdf(a4, dir + "/document-a4.pdf");
    MakePdf(letter, dir + "/document-letter.pdf");
    WriteFileBytes(dir + "/document-a4.ps", a4);
    WriteFileBytes(dir + "/document-letter.ps", letter);
    std::string photo = "%!PS\n<< /PageSize [288 432] >> setpagedevice\n1 0 0 setrgbcolor 20 20 200 300 rectfill "
                        "0 0 1 setrgbcolor 100 100 100 100 rectfill showpage\n";
    MakeJpeg(photo, dir + "/color.jpg", "jpeg");
    MakeJpeg(photo, dir + "/gray.jpg", "jpeggray");

    struct Sample {
        std::string name, ps;
        int widthPt, heightPt;
    };
    const Sample samples[] = {
        {"color.jpg-4x6", photo, 288, 432},
        {"gray.jpg-4x6", photo, 288, 432},
        {"document-a4", a4, 595, 842},
        {"document-letter", letter, 612, 792},
        {"onepage-a4", PsDocument(595, 842, 1), 595, 842},
        {"onepage-letter", PsDocument(612, 792, 1), 612, 792},
    };
    std::string d = std::to_string(dpi);
    for (const Sample& sample : samples) {
        std::string ppm = dir + "/" + sample.name + ".ppm";
        RenderPs(sample.ps, ppm, dpi, sample.widthPt * dpi / 72, sample.heightPt * dpi / 72);
        for (const char* type : {"sgray-8", "srgb-8"}) {
            std::string sub = dir + "/pwg-raster-samples-" + d + "dpi/" + type;
            fs::create_directories(sub);
            MakePwg(ppm, sub + "/" + sample.name + "-" + type + "-" + d + "dpi.pwg", type, dpi);
        }
        fs::remove(ppm);
    }
    AddStandIns(dir, ReadFileBytes(dir + "/ipp-everywhere.test"), std::regex("FILE ([^$\\s][^\\s]*)"));
}

void PrepareSelfCertSuites(const std::string& sourceDir, const std::string& dir, const RasterOffer& offer) {
    for (const char* name : {"color.jpg", "document-a4.pdf", "document-letter.pdf"}) {
        fs::copy_file(fs::path(sourceDir) / name, fs::path(dir) / name);
    }
    for (const char* name : {"ipp-tests.test", "document-tests.test"}) {
        WriteFileBytes(dir + "/" + name, Adapted(ReadFileBytes(fs::path(sourceDir) / name), dir, offer));
    }
}

std::string WriteMediaNeededCheck(const std::string& sourceDir, const std::string& dir) {
    const std::string text = ReadFileBytes(fs::path(sourceDir) / "ipp-tests.test");
    const std::size_t name = text.find(std::string("NAME \"") + kMediaNeededCheck);
    const std::size_t start = name == std::string::npos ? name : text.rfind("\n{", name);
    const std::size_t end = start == std::string::npos ? start : text.find("\n}", name);
    std::string test = end == std::string::npos ? std::string() : text.substr(start + 1, end + 2 - (start + 1));
    test = std::regex_replace(test, std::regex("\\n[ \\t]*SKIP-IF-(NOT-)?DEFINED [^\\n]*"), "");
    const std::string path = dir + "/media-needed.test";
    WriteFileBytes(path, "# The self-certification's media-needed check, copied alone by zxprinter's tests.\n" + test + "\n");
    return path;
}
