// The IPP conformance suites' files copied into a private directory, with
// the sample documents they print: CUPS's IPP Everywhere suite (with the
// IPP/2.0 and IPP/1.1 ones) and the PWG's IPP Everywhere
// self-certification, adapted to Debian 12's ipptool.
#pragma once

#include <string>
#include <vector>

// The raster documents a printer takes, as its attributes say.
struct RasterOffer {
    std::string defaultMedia;          // media-default, e.g. "iso_a4_210x297mm"
    std::vector<int> resolutions;      // pwg-raster-document-resolution-supported (square, dpi)
    std::vector<std::string> types;    // pwg-raster-document-type-supported, e.g. "srgb_8"
    bool color = false;                // color-supported
};

// Reads the offer from ipptool's display of those attributes.
RasterOffer RasterOfferFrom(const std::string& ipptoolOutput);

// CUPS's ipp-everywhere.test, ipp-2.0.test and ipp-1.1.test with the
// documents they print (PDF, PostScript, JPEG, and PWG raster at `dpi`).
void PrepareCupsSuites(const std::string& dir, int dpi);

// The self-certification's ipp-tests.test and document-tests.test from
// `sourceDir` with its documents, each raster document the tests generate
// made beforehand for `offer`.
void PrepareSelfCertSuites(const std::string& sourceDir, const std::string& dir, const RasterOffer& offer);

// The name of the self-certification's test that watches for media-needed
// (the copy skips it: see conformance-suites.cpp).
inline constexpr const char* kMediaNeededCheck = "I-20.1 media-needed";

// The self-certification's media-needed check alone (its SKIP conditions
// dropped), written to `dir`; returns the file's path.
std::string WriteMediaNeededCheck(const std::string& sourceDir, const std::string& dir);
