// The few lines of the queue's PPD file that the filter needs: the model
// and the queue's default choices.
#include <cstdio>

#include "cups-filter.h"
#include "model-files.h"
#include "settings-map.h"
#include "unique-handle.h"

namespace {

constexpr std::string_view kDefaultPrefix = "*Default";
constexpr std::string_view kModelKeyword = "*ZXModel:";

// Strips spaces and tabs at both ends, and at the back also the carriage return that ReadWholeLine
// leaves on a line ending in CR LF.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Removes one pair of surrounding double quotes.
std::string_view Unquote(std::string_view text) {
    // The size test keeps a lone quote from matching as both ends, where size() - 2 would wrap
    // around.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// Reads one line of any length; false at the end of the file.
bool ReadWholeLine(FILE* file, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') return true;
        line += static_cast<char>(c);
    }
    // A blank line has already returned true at its newline, so it doesn't end the caller's loop;
    // a last line without a newline still counts.
    return !line.empty();
}

}  // namespace

// Returns an empty string on success and a message otherwise. Entries are appended to `settings`,
// which isn't cleared first and may be partly filled when an error is returned.
std::string ReadPpdSettings(const std::string& path, PpdSettings& settings) {
    UniqueFile file(std::fopen(path.c_str(), "r"));
    if (!file) return "Unable to open the PPD file \"" + path + "\"";
    std::string line;
    bool modelSeen = false;
    const std::string generatedPrefix = std::string("*") + kGeneratedDefaultKeyword + " ";
    while (ReadWholeLine(file.get(), line)) {
        std::string_view text = line;
        if (text.starts_with(kModelKeyword)) {
            // Trimming must come before unquoting, since trailing blanks or a carriage return
            // would hide the closing quote. When the line is repeated, the last one wins.
            settings.model = Unquote(Trim(text.substr(kModelKeyword.size())));
            modelSeen = true;
        } else if (text.starts_with(generatedPrefix)) {
            std::size_t colon = text.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view name = Trim(text.substr(generatedPrefix.size(), colon - generatedPrefix.size()));
            std::string_view value = Trim(text.substr(colon + 1));
            // `name` and `value` only view `line`, which the next read overwrites, so the list
            // needs its own copies.
            if (!name.empty()) settings.generatedDefaults.push_back({std::string(name), std::string(value)});
        } else if (text.starts_with(kDefaultPrefix)) {
            std::size_t colon = text.find(':');
            if (colon == std::string_view::npos) continue;
            // "*DefaultPageSize: A4" gives the name "PageSize" and the value "A4". The prefix
            // holds no colon, so the length can't go below zero; "*Default: x" gives an empty name
            // and is dropped.
            std::string_view name = Trim(text.substr(kDefaultPrefix.size(), colon - kDefaultPrefix.size()));
            std::string_view value = Trim(text.substr(colon + 1));
            if (!name.empty()) settings.defaults.push_back({std::string(name), std::string(value)});
        }
    }
    if (!modelSeen) return "The PPD file \"" + path + "\" names no printer model (*ZXModel)";
    if (!IsUsableModelName(settings.model)) {
        return "The PPD file \"" + path + "\" names an unusable printer model \"" + settings.model + "\"";
    }
    return {};
}

std::vector<JobOption> ChangedPpdDefaults(const PpdSettings& ppd) {
    std::vector<JobOption> changed;
    for (const JobOption& option : ppd.defaults) {
        // Defaults of keywords that set nothing (ImageableArea, Resolution).
        if (SettingForName(option.name) == nullptr) continue;
        // Name and value must both match exactly. If the generated entry says A4 and the default
        // now says Letter, the option counts as changed, as does one with no generated entry.
        bool asMade = false;
        for (const JobOption& made : ppd.generatedDefaults) {
            if (made.name == option.name && made.value == option.value) asMade = true;
        }
        if (!asMade) changed.push_back(option);
    }
    return changed;
}

std::string PpdSettings::DefaultOf(std::string_view option) const {
    for (const JobOption& entry : defaults) {
        // The first entry wins when a name is repeated, and an empty result can mean either a
        // missing option or an empty value.
        if (entry.name == option) return entry.value;
    }
    return {};
}
