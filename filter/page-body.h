// The page being written: its page file and the encoding of its rows, which
// arrive band by band, from BeginPage to EndPage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "job-settings.h"
#include "page-encoder.h"
#include "page-file.h"

struct SpoolRecord;

// What becomes of the page header when the page begins.
enum class PageHeader {
    kNow,    // written at once
    kHeld,   // held back while the rows are white: a page that stays white is blank
    kNone,   // never written (the page file lost its first bytes)
};

class PageBodyWriter {
public:
    // Takes the page's file. `turned`: the page is a back side turned by
    // 180 degrees (each band's rows are encoded from the last to the first,
    // each row right to left; a turned page comes as one band). The header
    // counts a printed side in `spool` when it is written.
    PageBodyWriter(std::unique_ptr<PageFile> file, const JobSettings& settings, SpoolRecord& spool, bool turned,
                   PageHeader header);
    PageBodyWriter(const PageBodyWriter&) = delete;
    PageBodyWriter& operator=(const PageBodyWriter&) = delete;

    // Encodes `count` raw rows (3 x pixelWidth bytes each, back to back).
    void AddRows(const uint8_t* rows, int64_t count);

    // Ends the body: writes the row still pending. A page whose header is
    // still held back was white throughout: it is blank, and nothing of it
    // is written.
    void Finish();

    // Hands the page file over once the body is finished.
    std::unique_ptr<PageFile> TakeFile() { return std::move(file_); }

private:
    void AddRow(const uint8_t* row);
    void EncodeAndAdd(const uint8_t* row);
    void ReleaseHeldRows();
    void WriteHeader();

    // Rows that repeat the one before are counted on the pending row through
    // its line-repeat byte instead of being written again.
    bool RepeatPending();
    bool AddEncoded(std::size_t length);
    bool WritePending();

    std::unique_ptr<PageFile> file_;
    const JobSettings& settings_;
    SpoolRecord& spool_;
    const std::size_t rowBytes_;   // raw row: 3 x pixelWidth
    const std::size_t pixels_;
    const bool grey_;
    const bool turned_;
    bool holding_;                 // header held back, every row so far white
    int64_t heldWhiteRows_ = 0;    // white rows not yet encoded while holding
    bool ended_ = false;           // a write failed or memory ran out: no more rows

    RowEncoder encoder_;
    std::vector<uint8_t> pending_;     // encoded row not yet written
    std::size_t pendingLength_ = 0;
    bool hasPending_ = false;

    std::vector<uint8_t> turnedRow_;   // a row with its pixels reversed
    std::vector<uint8_t> grayRow_;     // a row converted to grey
    std::vector<uint8_t> previous_;    // the last raw row of the band before
    const uint8_t* previousRow_ = nullptr;  // the raw row encoded or counted last
};
