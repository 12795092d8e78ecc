// How the renderer is asked to place the pages: Ghostscript's own page
// fitting by default (the CUPS front end's way, unchanged), or a BeginPage
// procedure that scales about the page's centre or moves the pages, and the
// facts of a PDF that decide it: its pages and the size of its first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cups-test-support.h"
#include "process-runner.h"
#include "renderer.h"

namespace {

bool Has(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}

// The argument after "-c", or "" when there is none.
std::string Procedure(const std::vector<std::string>& args) {
    auto at = std::find(args.begin(), args.end(), "-c");
    return at != args.end() && at + 1 != args.end() ? *(at + 1) : std::string();
}

TEST(RendererFitting, PagesArePlacedAsTheRequestAsks) {
    RenderRequest request{"doc.pdf", 150, 1240, 1754, {}};
    // Ghostscript's page fitting alone: no procedure.
    std::vector<std::string> fitted = RenderCommand(request);
    EXPECT_TRUE(Has(fitted, "-dPDFFitPage") && Has(fitted, "-dPSFitPage"));
    EXPECT_FALSE(Has(fitted, "-c"));
    EXPECT_EQ(fitted.back(), "./doc.pdf");
    // A scale too small to move a pixel is left out.
    request.fitting.scale = 1.0004;
    EXPECT_FALSE(Has(RenderCommand(request), "-c"));
    // Scaled about the centre of the page (297.6 x 420.96 points from the corner).
    request.fitting.scale = 0.96;
    std::vector<std::string> scaled = RenderCommand(request);
    EXPECT_TRUE(Has(scaled, "-dPDFFitPage"));
    EXPECT_EQ(Procedure(scaled),
              "<< /BeginPage { pop 297.6000 420.9600 translate 0.9600 0.9600 scale -297.6000 -420.9600 translate } "
              "bind >> setpagedevice");
    EXPECT_EQ(scaled[scaled.size() - 2], "-f");
    // At its own size, moved to the centre: no page fitting.
    request.fitting = PageFitting{false, 1.0, 148.5, 210.25};
    std::vector<std::string> moved = RenderCommand(request);
    EXPECT_FALSE(Has(moved, "-dPDFFitPage") || Has(moved, "-dPSFitPage"));
    EXPECT_EQ(Procedure(moved), "<< /BeginPage { pop 148.5000 210.2500 translate } bind >> setpagedevice");
    // zxrender takes the same procedure.
    std::vector<std::string> own = RendererArguments({"/usr/libexec/zx/zxrender", true}, request);
    EXPECT_EQ(Procedure(own), Procedure(moved));
}

// A document read as PDF only goes to Ghostscript's PDF interpreter, not
// by its name (Ghostscript would run it as PostScript when it begins like
// PostScript): a PostScript program that carries a PDF renders as that PDF,
// its program never running. The CUPS front end's documents go by name.
TEST(RendererFitting, APdfOnlyDocumentRunsNoPostScript) {
    if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    TempDir dir;
    MakePdf("%!PS\n0 0 72 72 rectfill showpage\n", dir / "plain.pdf");
    WriteFileBytes(dir / "polyglot.pdf", "%!PS\nclippath fill showpage quit\n" + ReadFileBytes(dir / "plain.pdf"));
    RenderRequest request{dir / "polyglot.pdf", 72, 100, 100, {}};
    EXPECT_EQ(RenderCommand(request).back(), dir / "polyglot.pdf");
    request.pdfOnly = true;
    // Through the gs program, as the renderer runs it.
    const auto render = [&](const std::string& document) {
        RenderRequest each = request;
        each.document = document;
        std::vector<std::string> args = RendererArguments({GhostscriptPath(), false}, each);
        EXPECT_FALSE(Has(args, document)) << "the document went by name";
        const std::string program = args.front();
        args.erase(args.begin());
        RunResult run = RunProgram(program, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const std::string pdfPage = render(dir / "plain.pdf");
    ASSERT_FALSE(pdfPage.empty());
    EXPECT_TRUE(render(dir / "polyglot.pdf") == pdfPage) << "the PostScript program ran";
}

TEST(RendererFitting, APdfsFactsAreItsPagesAndItsFirstPageTurnedByItsRotation) {
    if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    TempDir dir;
    MakePdf("%!PS\n<< /PageSize [298 420] >> setpagedevice showpage\n<< /PageSize [595 842] >> setpagedevice showpage\n",
            dir / "a6.pdf");
    std::optional<PdfFacts> facts = ReadPdfFacts(dir / "a6.pdf");
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->pages, 2);
    ASSERT_TRUE(facts->firstPage.has_value());
    EXPECT_NEAR(facts->firstPage->width, 298, 1);
    EXPECT_NEAR(facts->firstPage->height, 420, 1);
    // A page turned a quarter by /Rotate lies the other way.
    std::string pdf = ReadFileBytes(dir / "a6.pdf");
    std::size_t box = pdf.find("/MediaBox");
    ASSERT_NE(box, std::string::npos);
    pdf.insert(box, "/Rotate 90 ");
    WriteFileBytes(dir / "turned.pdf", pdf);
    facts = ReadPdfFacts(dir / "turned.pdf");
    ASSERT_TRUE(facts.has_value() && facts->firstPage.has_value());
    EXPECT_NEAR(facts->firstPage->width, 420, 1);
    EXPECT_NEAR(facts->firstPage->height, 298, 1);
    WriteFileBytes(dir / "text.pdf", "not a PDF\n");
    EXPECT_FALSE(ReadPdfFacts(dir / "text.pdf").has_value());
}

}  // namespace
