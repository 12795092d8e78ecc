// zxppdgen: writes a model's PPD file from its function-list file, its rc
// file and its paper tables, so that the PPD offers exactly what the model
// accepts.
#pragma once

#include <string>
#include <vector>

#include "cups-filter.h"
#include "paper-table.h"
#include "zxfiletool.h"

// The MIME type of the jobs zxfilter-cups writes.
inline constexpr const char* kPrinterJobType = "application/vnd.zelnor-pjl-pwg";

// The PPD text for `model` from `info` (loaded with the function-list and
// rc files) and the PaperDimension and ImagingArea tables. Returns an empty
// string with `error` set when an allowed page size is missing from a table
// or a row offers no item.
std::string GeneratePpd(const std::string& model, const RcInfo& info, const PaperTable& dimensions,
                        const PaperTable& areas, std::string& error);

// zxppdgen MODEL DATADIR OUTPUT: reads DATADIR/zx<MODEL>func, zx<MODEL>rc,
// PaperDimension and ImagingArea and writes the PPD to OUTPUT. Returns the
// exit status, 0 or 1 (with a message on standard error).
int RunPpdGenerator(const std::vector<std::string>& args);
