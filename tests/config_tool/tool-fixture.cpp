/*
 * Gives each test its own copy of the xy100 model in a temporary directory and runs the tool with
 * ZXDATADIR pointing there, so a test may spoil the files freely. Expected contents are read from
 * the bundled model, not from the copy. They therefore stay right after a test or the tool has
 * overwritten the copy.
 */
#include "tool-fixture.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

// data_ is built from tmp_, so tmp_ has to stay declared before it.
ToolTest::ToolTest() : data_(tmp_ / "data") {
    for (const char* name : {"zxxy100func", "zxxy100rc", "ImagingArea", "PaperDimension", "paperinfo600"}) {
        WriteFileBytes(ModelDir() + "/" + name, ModelFile(name));
    }
}

std::string ToolTest::ToolLink() { return std::string(ZXPRINTCONF_DIR) + "/zxprintconf_xy100"; }
std::string ToolTest::ToolProgram() { return std::string(ZXPRINTCONF_DIR) + "/zxprintconf"; }

std::string ToolTest::ModelDir(const std::string& model) const { return data_ + "/" + model + "/bin/inf"; }
std::string ToolTest::RcPath() const { return ModelDir() + "/zxxy100rc"; }

RunResult ToolTest::Run(const std::vector<std::string>& args, RunOptions options,
                        const std::string& program) const {
    // emplace keeps a ZXDATADIR the test has already set.
    options.env.emplace("ZXDATADIR", data_);
    return RunProgram(program, args, options);
}

std::string ModelFile(const std::string& name) {
    return ReadFileBytes(std::string(ZX_MODELS_DIR) + "/xy100/" + name);
}

std::string TestDataFile(const std::string& name) {
    return ReadFileBytes(std::string(ZX_TEST_DATA_DIR) + "/" + name);
}

std::string Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) text += name + "\n";
    return text;
}

std::string ShippedRcWith(const std::vector<std::string>& replacements) {
    std::string rc = ModelFile("zxxy100rc");
    for (const std::string& line : replacements) {
        // The leading newline and the '=' make the key match a whole name at a line start. The
        // first line of the file can therefore not be replaced.
        std::string key = "\n" + line.substr(0, line.find('=') + 1);
        std::size_t at = rc.find(key);
        EXPECT_NE(at, std::string::npos) << key;
        if (at == std::string::npos) continue;
        std::size_t end = rc.find('\n', at + 1);
        rc.replace(at + 1, end - at - 1, line);
    }
    return rc;
}
