// Documents for the printer application's tests, made with Ghostscript and
// the tests' PWG writer, and the job zxfilter writes for them directly.
#pragma once

#include <string>

// A PDF of `pages` A4 pages.
std::string MakeTestPdf(const std::string& dir, const std::string& name, int pages);
// The image Ghostscript's `device` (jpeg, png16m) makes of the PostScript
// `program` at 72 dpi, `width` x `height` pixels, written to `path`.
std::string MakeImage(const std::string& path, const std::string& device, int width, int height,
                      const std::string& program);
// A colour JPEG (a red block on white) of `width` x `height` pixels.
std::string MakeTestJpeg(const std::string& dir, const std::string& name, int width, int height);
// The PDF's pages rendered at `dpi` and `width` x `height` pixels as PPM,
// the way the printer application renders them.
std::string RenderPpm(const std::string& pdf, const std::string& ppm, int dpi, long width, long height);
// `ppm` written as PWG raster of `type` ("sgray-8", "srgb-8") at `dpi`.
std::string MakePwg(const std::string& ppm, const std::string& pwg, const std::string& type, int dpi);
// The model's rc file with `changes` ("Key=Value" lines) applied.
std::string ModelRc(const std::string& changes);
// What zxfilter (models under `dataRoot`) writes for the PPM pages with this rc text at A4 and `dpi`
// for user `owner` and job `title`.
std::string DirectJob(const std::string& dir, const std::string& dataRoot, const std::string& ppm,
                      const std::string& rc, int dpi, const std::string& owner, const std::string& title);
