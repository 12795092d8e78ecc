// One job at a time on each printer: a job's thread, or a raster document
// PAPPL prints as it arrives, holds its printer's turn while it prints
// (printer-turn.cpp).
#pragma once

// The turn of one printer, held while the object lives.
class PrinterTurn {
public:
    // A job's thread: after the raster documents and the older jobs
    // (oldest job first).
    PrinterTurn(int printerId, int jobId);
    // A raster document: as soon as no job prints.
    explicit PrinterTurn(int printerId);
    ~PrinterTurn();
    PrinterTurn(const PrinterTurn&) = delete;
    PrinterTurn& operator=(const PrinterTurn&) = delete;

private:
    int printerId_;
};
