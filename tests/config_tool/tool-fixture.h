// A data tree under ZXDATADIR holding the xy100 model, and helpers to run
// the installed-name tool on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "process-runner.h"

class ToolTest : public testing::Test {
protected:
    ToolTest();

    // The build tree's zxprintconf_xy100 link, and the program it names.
    static std::string ToolLink();
    static std::string ToolProgram();

    // The model directory of `model` in the data tree.
    std::string ModelDir(const std::string& model = "xy100") const;
    // The xy100 rc file in the data tree.
    std::string RcPath() const;

    // Runs `program` (the xy100 link by default) with ZXDATADIR set to the
    // data tree.
    RunResult Run(const std::vector<std::string>& args, RunOptions options = {},
                  const std::string& program = ToolLink()) const;

    TempDir tmp_;
    std::string data_;
};

// The bundled xy100 files, and a test data file.
std::string ModelFile(const std::string& name);
std::string TestDataFile(const std::string& name);

// The names in `dir`, sorted, one per line.
std::string Listing(const std::string& dir);

// The xy100 rc file as shipped, with `replacements` ("Name=value" lines)
// put in place of the lines of the same names.
std::string ShippedRcWith(const std::vector<std::string>& replacements);
