/*
 * Makes test inputs by running other programs; a failed expectation is recorded by gtest, but the
 * helper still goes on and returns. The results chain: a PDF becomes PPM pages in RenderPpm, and
 * those feed either MakePwg or, together with the rc text from ModelRc, DirectJob.
 */
#include "test-documents.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "child-process.h"
#include "paper-table.h"
#include "renderer.h"
#include "cups-test-support.h"
#include "process-runner.h"
#include "unique-handle.h"

std::string MakeTestPdf(const std::string& dir, const std::string& name, int pages) {
    std::string path = dir + "/" + name;
    // The black square's lower edge is at 72 + 20n points, 92 on page 1 and 112 on page 2, so that
    // no two pages look alike.
    MakePdf("%!PS\n<< /PageSize [595 842] >> setpagedevice\n1 1 " + std::to_string(pages) +
                " { /n exch def 0 setgray 72 72 n 20 mul add 200 200 rectfill 1 0 0 setrgbcolor 300 500 100 100 rectfill"
                " showpage } for\n",
            path);
    return path;
}

std::string MakeImage(const std::string& path, const std::string& device, int width, int height,
                      const std::string& program) {
    RunOptions options;
    options.input = program;
    // The final "-" has Ghostscript read the program from its input. At 72 dpi one PostScript
    // point is one pixel, so programs can use pixel coordinates.
    RunResult result = RunProgram(GhostscriptPath(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                                                      "-r72", "-g" + std::to_string(width) + "x" + std::to_string(height),
                                                      "-sOutputFile=" + path, "-"},
                                  options);
    EXPECT_EQ(result.status, 0) << result.err;
    return path;
}

std::string MakeTestJpeg(const std::string& dir, const std::string& name, int width, int height) {
    return MakeImage(dir + "/" + name, "jpeg", width, height,
                     "%!PS\n1 0 0 setrgbcolor 10 10 " + std::to_string(width / 2) + " " + std::to_string(height / 2) +
                         " rectfill showpage\n");
}

std::string RenderPpm(const std::string& pdf, const std::string& ppm, int dpi, long width, long height) {
    UniqueFd out(::open(ppm.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_TRUE(out);
    RendererStart renderer = StartRenderer(RenderRequest{pdf, dpi, width, height, {}}, out.get(), nullptr);
    EXPECT_GT(renderer.pid, 0) << renderer.error;
    // A renderer that did not start has no process to end.
    if (renderer) {
        EXPECT_EQ(EndRenderer(renderer.pid, false, nullptr).error, "");
    }
    return ppm;
}

std::string MakePwg(const std::string& ppm, const std::string& pwg, const std::string& type, int dpi) {
    RunResult result = RunProgram(ZXPWGSAMPLE_PATH, {type, std::to_string(dpi), ppm, pwg});
    EXPECT_EQ(result.status, 0) << result.err;
    return pwg;
}

std::string ModelRc(const std::string& changes) {
    std::string rc = ReadFileBytes(std::string(ZX_MODELS_DIR) + "/xy100/zxxy100rc");
    std::istringstream lines(changes);
    for (std::string line; std::getline(lines, line);) {
        // The key keeps its "=" and is searched for after a newline, so "Key=" matches neither
        // "Key2=" nor "MyKey=".
        std::string key = line.substr(0, line.find('=') + 1);
        std::size_t at = rc.find("\n" + key);
        EXPECT_NE(at, std::string::npos) << key;
        // Going on with npos would wrap at + 1 to 0 and overwrite the file's first line.
        if (at == std::string::npos) continue;
        std::size_t end = rc.find('\n', at + 1);
        // Replaces the text between the two newlines and keeps both: in "\nA=1\n" at is 0 and end
        // is 4, so 3 characters from 1 are exchanged.
        rc.replace(at + 1, end - at - 1, line);
    }
    return rc;
}

std::string DirectJob(const std::string& dir, const std::string& dataRoot, const std::string& ppm,
                      const std::string& rc, int dpi, const std::string& owner, const std::string& title) {
    auto pixels = PagePixels({{"A4", {4960, 7016}}}, "A4", dpi);
    // zxfilter gets both files by path, so they must be written before it runs; a later call with
    // the same dir reuses their names.
    WriteFileBytes(dir + "/direct.rc", rc);
    WriteFileBytes(dir + "/direct.pi", FormatPaperInfo("A4", pixels->first, pixels->second, dpi));
    RunOptions options;
    options.env["OWNER"] = owner;
    options.env["TITLE"] = title;
    options.env["TMPDIR"] = dir;
    options.env["ZXDATADIR"] = dataRoot;
    RunResult result = RunProgram(ZXFILTER_PATH, {"-rc", dir + "/direct.rc", "-pi", dir + "/direct.pi", ppm}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    // The job is what zxfilter wrote to its standard output.
    return result.out;
}
