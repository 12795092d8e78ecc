// The table of the program's corrections (corrections.h) against what it
// describes: the program's sources, whose every definition of a library's
// function has its row (and every row its definition), the libraries that
// define them, and the README's table, which shows every row.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "corrections/corrections.h"
#include "corrections/library-file.h"

namespace fs = std::filesystem;

namespace {

using corrections::Correction;
using corrections::kCorrections;

// The libraries the rows name, by the file the dynamic linker loads.
const std::map<std::string_view, const char*> kLibraryFiles = {
    {corrections::kLibpappl, "libpappl.so.1"},
    {corrections::kLibcups, "libcups.so.2"},
    {corrections::kLibavahiClient, "libavahi-client.so.3"},
    {corrections::kLibc, "libc.so.6"},
};

// A file that cannot be opened gives an empty string, not an error. The callers notice by
// asserting that the section or the definitions they look for were found.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README's line for a row.
std::string ReadmeLine(const Correction& row) {
    // The result must equal the README's line character for character, for example "|
    // `ippNewResponse` | " and then the library, so a change of columns has to be made here and in
    // the README together.
    std::string line = "| `" + std::string(row.function) + "` | " + std::string(row.library) + " | ";
    // A function its own library calls is shown as "itself" instead of repeating the library's
    // name.
    line += row.CalledFromInside() ? std::string("itself") : std::string(row.calledFrom);
    for (std::string_view field : {row.fault, row.checkedWith, row.upstream, row.canGo}) {
        line += " | " + std::string(field);
    }
    return line + " |";
}

// The functions the program's sources define with C linkage, each with
// the file that defines it.
std::map<std::string, std::string> CLinkageDefinitions() {
    // The match starts at the line's beginning and takes the identifier before the first bracket:
    // `extern "C" int zxtest_plain_inner() {` gives zxtest_plain_inner. The name must therefore
    // stand on the same line as extern "C", or the definition is not found.
    const std::regex definition(R"(^extern "C" [^(;=]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZX_SOURCE_DIR) / "printer_app")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        std::istringstream lines(ReadText(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            // A name met twice keeps the file read last; the file is used only in failure
            // messages.
            if (std::regex_search(line, match, definition)) found[match[1]] = entry.path().string();
        }
    }
    return found;
}

// The library of kLibraryFiles that defines `function`, or "".
std::string_view DefiningLibrary(const std::string& function) {
    // The libraries are tried in the map's order, by name, and the first that holds the function
    // itself is returned.
    for (const auto& [library, file] : kLibraryFiles) {
        void* handle = ::dlopen(file, RTLD_LAZY | RTLD_LOCAL);
        // A library that cannot be loaded counts as not defining the function, so its rows then
        // fail the comparison in the test below.
        if (handle == nullptr) continue;
        void* symbol = ::dlsym(handle, function.c_str());
        Dl_info info{};
        // dlsym also searches the libraries that this one depends on, so a libcups function is
        // found through libpappl's handle too. dladdr tells which file really holds the symbol.
        // The comparison comes before dlclose, as the file name belongs to the loaded library.
        const bool own = symbol != nullptr && ::dladdr(symbol, &info) != 0 && info.dli_fname != nullptr &&
                         corrections::IsLibraryFile(info.dli_fname, library);
        ::dlclose(handle);
        // The view returned is the map's key, which outlives the call.
        if (own) return library;
    }
    return {};
}

TEST(CorrectionsTable, EachRowIsComplete) {
    std::set<std::string_view> names;
    for (const Correction& row : kCorrections) {
        // insert reports false in `second` when the name is already in the set.
        EXPECT_TRUE(names.insert(row.function).second) << row.function << " has two rows";
        EXPECT_TRUE(kLibraryFiles.contains(row.library)) << row.function << ": " << row.library;
        EXPECT_TRUE(kLibraryFiles.contains(row.calledFrom)) << row.function << ": " << row.calledFrom;
        for (std::string_view field : {row.fault, row.checkedWith, row.upstream, row.canGo}) {
            EXPECT_FALSE(field.empty()) << row.function;
            // A bar inside a field would start a new column in the README's table.
            EXPECT_EQ(field.find('|'), std::string_view::npos) << row.function << ": " << field;
        }
        // PAPPL calls each of its functions the program corrects itself.
        if (row.library == corrections::kLibpappl) {
            EXPECT_TRUE(row.CalledFromInside()) << row.function;
        }
    }
}

TEST(CorrectionsTable, EveryDefinitionOfALibrarysFunctionHasItsRow) {
    const std::map<std::string, std::string> defined = CLinkageDefinitions();
    // With no definitions the loop below would check nothing and report no missing row.
    ASSERT_FALSE(defined.empty()) << "no definitions found under " << ZX_SOURCE_DIR << "/printer_app";
    for (const auto& [function, file] : defined) {
        const std::string_view library = DefiningLibrary(function);
        if (library.empty()) continue;  // the program's own (a callback)
        const auto row = std::find_if(kCorrections.begin(), kCorrections.end(),
                                      [&](const Correction& each) { return each.function == function; });
        // This has to be an ASSERT, since the row is dereferenced straight after.
        ASSERT_NE(row, kCorrections.end()) << function << " (" << file << ") stands in for " << library
                                           << "'s own and has no row in corrections.h";
        EXPECT_EQ(row->library, library) << function;
    }
    // Now the other way round: each row needs a definition in the sources, and the library it
    // names must really hold the function, which catches a misspelt name.
    for (const Correction& row : kCorrections) {
        EXPECT_TRUE(defined.contains(std::string(row.function)))
            << row.function << " has a row but no definition under printer_app/";
        EXPECT_EQ(DefiningLibrary(std::string(row.function)), row.library) << row.function;
    }
}

TEST(CorrectionsTable, TheReadmeShowsEveryRow) {
    const std::string readme = ReadText(fs::path(ZX_SOURCE_DIR) / "README.md");
    const std::size_t section = readme.find("## Corrections of PAPPL and libcups");
    ASSERT_NE(section, std::string::npos) << "README.md has no section \"Corrections of PAPPL and libcups\"";
    // The section runs to the next heading of the same level, or to the file's end. Deeper
    // headings, "### ", do not end it.
    const std::size_t end = readme.find("\n## ", section + 1);
    const std::string text = readme.substr(section, end == std::string::npos ? std::string::npos : end - section);
    for (const Correction& row : kCorrections) {
        // The line breaks on both sides make the whole line match, not just a part of a longer
        // one.
        EXPECT_NE(text.find("\n" + ReadmeLine(row) + "\n"), std::string::npos) << "missing line:\n" << ReadmeLine(row);
    }
    std::size_t rows = 0;
    // Only lines that open with a bar and a backtick count, which leaves out the table's heading
    // and rule. As the loop above found every row, equal numbers mean that no line is left over
    // from a removed correction.
    for (std::size_t at = text.find("\n| `"); at != std::string::npos; at = text.find("\n| `", at + 1)) ++rows;
    EXPECT_EQ(rows, kCorrections.size()) << "the README's table has rows the header does not";
}

TEST(CorrectionsTable, TheManualNamesEveryRow) {
    const std::string manual = ReadText(fs::path(ZX_SOURCE_DIR) / "man" / "zxprinter.8");
    const std::size_t section = manual.find(".SS \"The corrected functions\"");
    ASSERT_NE(section, std::string::npos) << "zxprinter.8 has no list of the corrected functions";
    const std::size_t end = manual.find("\n.SH ", section);
    // The 1 added keeps the line break before the next .SH, because the last entry is searched for
    // with its closing line break.
    const std::string text = manual.substr(section, end == std::string::npos ? std::string::npos : end + 1 - section);
    for (const Correction& row : kCorrections) {
        // An entry is three lines: .TP, the function in bold, then "library: fault." The full stop
        // is added here, so a row's fault should not end in one of its own.
        const std::string entry = ".TP\n.B " + std::string(row.function) + "\n" + std::string(row.library) + ": " +
                                  std::string(row.fault) + ".\n";
        EXPECT_NE(text.find(entry), std::string::npos) << "missing entry:\n" << entry;
    }
    std::size_t entries = 0;
    // Every .TP in the section is counted, so the section may hold no tagged paragraph besides the
    // corrections.
    for (std::size_t at = text.find(".TP\n"); at != std::string::npos; at = text.find(".TP\n", at + 1)) ++entries;
    EXPECT_EQ(entries, kCorrections.size()) << "the manual lists functions the header does not";
}

}  // namespace
