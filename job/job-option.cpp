// The job's own words: the CUPS options argument, the copies argument, the
// copy hints pdftopdf leaves in a PDF, and the plan that makes the copies.
#include <cctype>
#include <charconv>

#include "job-option.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads one value starting at `at`: quoted pieces lose their quotes,
// a backslash keeps the next character, "{...}" is kept whole with its
// nesting. Stops at the first blank outside quotes and braces.
std::string ReadValue(std::string_view text, std::size_t& at) {
    std::string value;
    int depth = 0;
    while (at < text.size() && (depth > 0 || !IsBlank(text[at]))) {
        char c = text[at++];
        if (c == '\\' && at < text.size()) {
            value += text[at++];
        } else if ((c == '\'' || c == '"') && depth == 0) {
            while (at < text.size() && text[at] != c) {
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                value += text[at++];
            }
            if (at < text.size()) ++at;  // the closing quote
        } else {
            if (c == '{') ++depth;
            if (c == '}' && depth > 0) --depth;
            value += c;
        }
    }
    return value;
}

}  // namespace

std::vector<JobOption> ParseJobOptions(std::string_view text) {
    std::vector<JobOption> options;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at >= text.size()) break;
        std::size_t start = at;
        while (at < text.size() && text[at] != '=' && !IsBlank(text[at])) ++at;
        JobOption option{std::string(text.substr(start, at - start)), "true"};
        if (at < text.size() && text[at] == '=') {
            ++at;
            option.value = ReadValue(text, at);
        } else if (option.name.size() > 2 && option.name.starts_with("no")) {
            // CUPS writes a false boolean as "noname".
            option.name.erase(0, 2);
            option.value = "false";
        }
        if (!option.name.empty()) options.push_back(std::move(option));
    }
    return options;
}

std::optional<int> ParseCopiesArgument(std::string_view text) {
    int copies = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), copies);
    if (ec != std::errc() || end != text.data() + text.size() || copies < 1) return std::nullopt;
    return copies;
}

PdfCopyHints ReadPdfCopyHints(std::string_view head) {
    PdfCopyHints hints;
    // Each hint is a comment line of its own: "%%Name : value".
    auto valueOf = [&](std::string_view name) -> std::optional<std::string_view> {
        std::size_t at = head.find(name);
        if (at == std::string_view::npos) return std::nullopt;
        std::string_view rest = head.substr(at + name.size());
        rest = rest.substr(0, rest.find_first_of("\r\n"));
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
        return rest;
    };
    if (auto copies = valueOf("%%PDFTOPDFNumCopies")) hints.copies = ParseCopiesArgument(*copies);
    if (auto collate = valueOf("%%PDFTOPDFCollate")) {
        if (*collate == "true" || *collate == "True") hints.collate = true;
        if (*collate == "false" || *collate == "False") hints.collate = false;
    }
    return hints;
}
