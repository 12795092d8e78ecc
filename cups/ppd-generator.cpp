// The PPD generator: one UI option per print setting of the model, with the
// items its function-list file allows and its rc file's value as default.
#include "ppd-generator.h"

#include <cctype>
#include <cstdio>

#include "model-files.h"
#include "settings-map.h"
#include "unique-handle.h"

namespace {

// The PPD choice of the rc value `value` of `entry`.
std::string ChoiceFor(const SettingEntry& entry, std::string_view value) {
    const SettingItem* item = ItemForRcValue(entry, value);
    // A value the map does not know serves as its own choice name, so an allowed item is still
    // offered when the map has no entry for it.
    return std::string(item != nullptr ? item->ppdChoice : value);
}

// The choice's text: the map's label of the item.
std::string TextFor(const SettingEntry& entry, std::string_view value, std::string_view fallback) {
    const SettingItem* item = ItemForRcValue(entry, value);
    return std::string(item != nullptr ? item->text : fallback);
}

// Items of `row` the model allows, in table order.
std::vector<int> AllowedItems(const RcParam& row) {
    std::vector<int> items;
    for (int i = 0; i < row.nItemCount; ++i) {
        // The result holds indexes into the row, not texts. It is empty when the model allows
        // nothing there, and callers must check that before asking for a default.
        if (row.nAllowed[i] == 1) items.push_back(i);
    }
    return items;
}

// The default item: the rc file's, when it is allowed; else the first allowed.
int DefaultItem(const RcParam& row, const std::vector<int>& items) {
    // With items {0, 3}, an nIndex of 3 gives 3, while an nIndex of 1 (not allowed) or -1 (none
    // current) gives 0. The list must not be empty, because front() of an empty vector is
    // undefined.
    for (int i : items) {
        if (i == row.nIndex) return i;
    }
    return items.front();
}

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The page size options and the size tables.
bool AppendPageSizes(std::string& ppd, const RcParam& row, const PaperTable& dimensions, const PaperTable& areas,
                     std::string& error) {
    std::vector<int> items = AllowedItems(row);
    if (items.empty()) {
        error = "The function list allows no page size";
        return false;
    }
    // Every allowed size is checked before anything is written. The code below dereferences find()
    // and indexes d[0] to d[1] and a[0] to a[3] without further tests, so it relies on this loop,
    // and a failure leaves ppd unchanged.
    for (int i : items) {
        auto dimension = dimensions.find(row.ppszValue[i]);
        auto area = areas.find(row.ppszValue[i]);
        if (dimension == dimensions.end() || dimension->second.size() < 2 || area == areas.end() ||
            area->second.size() < 4) {
            error = std::string("Page size ") + row.ppszValue[i] + " is missing from PaperDimension or ImagingArea";
            return false;
        }
    }
    std::string fallback = row.ppszValue[DefaultItem(row, items)];
    // A dimension row of 595 and 842 gives "595 842", the form that both the setpagedevice code
    // and the PaperDimension lines take.
    auto size = [&](int i) {
        const std::vector<long>& d = dimensions.find(row.ppszValue[i])->second;
        return std::to_string(d[0]) + " " + std::to_string(d[1]);
    };
    // PPD files carry the same sizes under both keywords, so both blocks come from one loop and
    // cannot drift apart. The choice names are the rc values themselves, not mapped through
    // ChoiceFor.
    for (const char* keyword : {"PageSize", "PageRegion"}) {
        ppd += std::string("*OpenUI *") + keyword + "/Media Size: PickOne\n";
        ppd += std::string("*OrderDependency: 10 AnySetup *") + keyword + "\n";
        ppd += std::string("*Default") + keyword + ": " + fallback + "\n";
        // This repeats the default just written. When someone later edits the *Default line, the
        // two differ, which shows that the queue has a default of its own.
        ppd += std::string("*") + kGeneratedDefaultKeyword + " " + keyword + ": " + fallback + "\n";
        for (int i : items) {
            ppd += std::string("*") + keyword + " " + row.ppszValue[i] + "/" + row.ppszDisplay[i] +
                   ": \"<</PageSize[" + size(i) + "]/ImagingBBox null>>setpagedevice\"\n";
        }
        ppd += std::string("*CloseUI: *") + keyword + "\n\n";
    }
    ppd += "*DefaultImageableArea: " + fallback + "\n";
    for (int i : items) {
        // The four numbers are copied in table order, which has to be the PPD's own: left, bottom,
        // right, top.
        const std::vector<long>& a = areas.find(row.ppszValue[i])->second;
        ppd += std::string("*ImageableArea ") + row.ppszValue[i] + "/" + row.ppszDisplay[i] + ": \"" +
               std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + " " +
               std::to_string(a[3]) + "\"\n";
    }
    ppd += "\n*DefaultPaperDimension: " + fallback + "\n";
    for (int i : items) {
        ppd += std::string("*PaperDimension ") + row.ppszValue[i] + "/" + row.ppszDisplay[i] + ": \"" + size(i) +
               "\"\n";
    }
    ppd += "\n";
    return true;
}

// Collation, as CUPS's filters read it: a PPD with a Collate option and
// without manual copies says that the printer makes collated copies
// itself, so that imagetopdf, pdftopdf and the others leave every copy to
// this driver (zxfilter-cups makes them, collated or not). The rc file's
// Collate is the default.
void AppendCollate(std::string& ppd, const RcInfo& info) {
    const RcParam& row = info.pParams[PARAM_COLLATE];
    const bool on =
        row.nIndex >= 0 && row.nIndex < row.nItemCount && std::string_view(row.ppszValue[row.nIndex]) == "ON";
    const std::string choice = on ? "True" : "False";
    ppd += "*OpenUI *Collate/Collate: Boolean\n";
    ppd += "*OrderDependency: 20 AnySetup *Collate\n";
    ppd += "*DefaultCollate: " + choice + "\n";
    ppd += std::string("*") + kGeneratedDefaultKeyword + " Collate: " + choice + "\n";
    ppd += "*Collate True/On: \"<</Collate true>>setpagedevice\"\n";
    ppd += "*Collate False/Off: \"<</Collate false>>setpagedevice\"\n";
    ppd += "*CloseUI: *Collate\n\n";
}

}  // namespace

std::string GeneratePpd(const std::string& model, const RcInfo& info, const PaperTable& dimensions,
                        const PaperTable& areas, std::string& error) {
    const std::string name = "Zelnor " + Upper(model);
    std::string ppd;
    ppd += "*PPD-Adobe: \"4.3\"\n";
    ppd += "*% PPD file for the " + name + ", made by zxppdgen from the model's function list and rc file.\n";
    ppd += "*FormatVersion: \"4.3\"\n";
    ppd += "*FileVersion: \"1.0\"\n";
    ppd += "*LanguageVersion: English\n";
    ppd += "*LanguageEncoding: ISOLatin1\n";
    ppd += "*PCFileName: \"ZX" + Upper(model).substr(0, 6) + ".PPD\"\n";
    ppd += "*Manufacturer: \"Zelnor\"\n";
    ppd += "*Product: \"(" + Upper(model) + ")\"\n";
    ppd += "*ModelName: \"" + name + "\"\n";
    ppd += "*ShortNickName: \"" + name + "\"\n";
    ppd += "*NickName: \"" + name + "\"\n";
    ppd += "*PSVersion: \"(3010.000) 0\"\n";
    ppd += "*LanguageLevel: \"3\"\n";
    ppd += "*ColorDevice: True\n";
    ppd += "*DefaultColorSpace: RGB\n";
    ppd += "*FileSystem: False\n";
    ppd += "*Throughput: \"1\"\n";
    ppd += "*LandscapeOrientation: Plus90\n";
    ppd += "*TTRasterizer: Type42\n";
    ppd += "*cupsVersion: 2.4\n";
    ppd += "*cupsManualCopies: False\n";
    ppd += std::string("*cupsFilter2: \"application/vnd.cups-pdf ") + kPrinterJobType + " 0 zxfilter-cups\"\n";
    ppd += std::string("*cupsFilter2: \"application/vnd.cups-postscript ") + kPrinterJobType + " 0 zxfilter-cups\"\n";
    ppd += "*ZXModel: \"" + model + "\"\n";
    ppd += "*% Each *" + std::string(kGeneratedDefaultKeyword) +
           " records a default as made here: a *Default line that still equals it\n"
           "*% leaves the setting to the printer's rc file (zxprintconf_" + model + ").\n";
    ppd += "*DefaultResolution: 600dpi\n\n";

    if (!AppendPageSizes(ppd, info.pParams[PARAM_PAGE_SIZE], dimensions, areas, error)) return {};
    AppendCollate(ppd, info);

    std::string constraints;
    for (const SettingEntry& entry : SettingsMap()) {
        if (entry.ppdOption.empty() || entry.row == PARAM_PAGE_SIZE) continue;
        // Offered choices: the items the function list allows; the output
        // bin, which has no rc row, offers all of its own.
        std::vector<std::string> values;
        std::string defaultValue;
        if (entry.row == kOutputBinRow) {
            for (const SettingItem& item : entry.items) values.emplace_back(item.rcValue);
            defaultValue = values.front();
        } else {
            const RcParam& row = info.pParams[entry.row];
            std::vector<int> items = AllowedItems(row);
            if (items.empty()) continue;  // the model has no such function
            for (int i : items) values.emplace_back(row.ppszValue[i]);
            defaultValue = row.ppszValue[DefaultItem(row, items)];
            // A setting the rc file leaves without effect is made in its
            // first item, so that the defaults meet the constraints below.
            if (SettingInactive(entry, info)) defaultValue = values.front();
        }
        const std::string keyword(entry.ppdOption);
        ppd += "*OpenUI *" + keyword + "/" + std::string(entry.label) + ": PickOne\n";
        ppd += "*OrderDependency: 20 AnySetup *" + keyword + "\n";
        std::string choice = ChoiceFor(entry, defaultValue);
        ppd += "*Default" + keyword + ": " + choice + "\n";
        ppd += std::string("*") + kGeneratedDefaultKeyword + " " + keyword + ": " + choice + "\n";
        for (const std::string& value : values) {
            ppd += "*" + keyword + " " + ChoiceFor(entry, value) + "/" + TextFor(entry, value, value) + ": \"\"\n";
        }
        ppd += "*CloseUI: *" + keyword + "\n\n";
        // A dependent setting cannot be chosen while the setting it depends
        // on makes it void: every choice but the first is constrained.
        if (entry.dependsOn) {
            const SettingEntry& base = *SettingForRow(entry.dependsOn->row);
            const RcParam& baseRow = info.pParams[base.row];
            if (base.ppdOption.empty() || AllowedItems(baseRow).empty()) continue;
            std::string inactive = ChoiceFor(base, entry.dependsOn->inactiveValue);
            for (std::size_t i = 1; i < values.size(); ++i) {
                std::string dependent = ChoiceFor(entry, values[i]);
                constraints += "*UIConstraints: *" + std::string(base.ppdOption) + " " + inactive + " *" + keyword +
                               " " + dependent + "\n";
                constraints += "*UIConstraints: *" + keyword + " " + dependent + " *" + std::string(base.ppdOption) +
                               " " + inactive + "\n";
            }
        }
    }
    if (!constraints.empty()) ppd += constraints + "\n";
    ppd += "*% End of the PPD file\n";
    return ppd;
}

// Returns 0 on success and 1 on any failure. The output file is opened only once the whole text
// exists, so bad input leaves an existing PPD untouched.
int RunPpdGenerator(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fputs("Usage: zxppdgen MODEL DATADIR OUTPUT\n", stderr);
        return 1;
    }
    const std::string& model = args[0];
    const std::string dir = args[1] + "/";
    // The name becomes part of the file names read below, so it is checked before any path is
    // built from it.
    if (!IsUsableModelName(model)) {
        std::fprintf(stderr, "zxppdgen: unusable model name \"%s\"\n", model.c_str());
        return 1;
    }
    ResetRcInfo(g_RcInfo);
    // With DATADIR "data" and MODEL "m1" this reads data/zxm1func and then data/zxm1rc.
    if (LoadFuncFile(dir + "zx" + model + "func", &g_RcInfo) != 0) return 1;
    if (LoadRcFile((dir + "zx" + model + "rc").c_str(), &g_RcInfo) != 0) return 1;
    PaperTable dimensions, areas;
    for (auto [file, table] : {std::pair{"PaperDimension", &dimensions}, std::pair{"ImagingArea", &areas}}) {
        if (!ReadPaperTable(dir + file, *table)) {
            std::fprintf(stderr, "zxppdgen: cannot read \"%s%s\"\n", dir.c_str(), file);
            return 1;
        }
    }
    std::string error;
    std::string ppd = GeneratePpd(model, g_RcInfo, dimensions, areas, error);
    if (ppd.empty()) {
        std::fprintf(stderr, "zxppdgen: %s\n", error.c_str());
        return 1;
    }
    UniqueFile out(std::fopen(args[2].c_str(), "w"));
    // Buffered data may fail to reach the disk only at closing, so the result of fclose counts
    // too. release() gives up ownership first, so the file is not closed twice; if the write falls
    // short, fclose is skipped here and out closes the file.
    if (!out || std::fwrite(ppd.data(), 1, ppd.size(), out.get()) != ppd.size() || std::fclose(out.release()) != 0) {
        std::fprintf(stderr, "zxppdgen: cannot write \"%s\"\n", args[2].c_str());
        return 1;
    }
    return 0;
}
