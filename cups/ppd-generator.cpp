// The PPD generator: one UI option per print setting of the model, with the
// items its function-list file allows and its rc file's value as default.
#include "ppd-generator.h"

#include <cctype>
#include <cstdio>

#include "config-tool.h"
#include "unique-handle.h"

namespace {

// A PPD option and the row it sets. Choice names are the rc values, except
// where `choices` gives the names CUPS and its dialogs know. The scheduler
// maps print-color-mode onto ColorModel "RGB" and "Gray", and takes a queue
// whose default is neither for a grey one: so the model's colour default,
// Auto, is "RGB".
struct ChoiceName {
    const char* value;
    const char* choice;
};

struct PpdOption {
    const char* keyword;
    const char* text;
    int row;
    int order;
    std::vector<ChoiceName> choices;
};

const std::vector<PpdOption>& Options() {
    static const std::vector<PpdOption> options = {
        {"MediaType", "Media Type", PARAM_MEDIA_TYPE, 20, {}},
        {"InputSlot", "Paper Source", PARAM_INPUT_SLOT, 20, {}},
        {"Duplex", "2-Sided Printing", PARAM_DUPLEX, 20, {}},
        {"ColorModel", "Color Mode", PARAM_MONO_COLOR, 20, {{"Auto", "RGB"}, {"Mono", "Gray"}}},
        {"ZXResolution", "Print Quality", PARAM_RESOLUTION, 20, {}},
        {"TonerSaveMode", "Toner Save", PARAM_TONER_SAVE_MODE, 20, {}},
        {"ZXSkipBlank", "Skip Blank Pages", PARAM_SKIP_BLANK, 20, {}},
        {"ZXColorMatching", "Color Matching", PARAM_COLOR_MATCHING, 20, {}},
        {"ZXImproveOutput", "Improve Output", PARAM_IMPROVE_OUTPUT, 20, {}},
        {"ZXGray", "Improve Gray Color", PARAM_GRAY, 20, {}},
        {"ZXEnhanceBlkPrt", "Enhance Black Printing", PARAM_ENHANCE_BLK_PRT, 20, {}},
    };
    return options;
}

std::string ChoiceFor(const PpdOption& option, const char* value) {
    for (const ChoiceName& name : option.choices) {
        if (std::string_view(name.value) == value) return name.choice;
    }
    return value;
}

// Items of `row` the model allows, in table order.
std::vector<int> AllowedItems(const RcParam& row) {
    std::vector<int> items;
    for (int i = 0; i < row.nItemCount; ++i) {
        if (row.nAllowed[i] == 1) items.push_back(i);
    }
    return items;
}

// The default item: the rc file's, when it is allowed; else the first allowed.
int DefaultItem(const RcParam& row, const std::vector<int>& items) {
    for (int i : items) {
        if (i == row.nIndex) return i;
    }
    return items.front();
}

std::string Upper(std::string text) {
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
    auto size = [&](int i) {
        const std::vector<long>& d = dimensions.find(row.ppszValue[i])->second;
        return std::to_string(d[0]) + " " + std::to_string(d[1]);
    };
    for (const char* keyword : {"PageSize", "PageRegion"}) {
        ppd += std::string("*OpenUI *") + keyword + "/Media Size: PickOne\n";
        ppd += std::string("*OrderDependency: 10 AnySetup *") + keyword + "\n";
        ppd += std::string("*Default") + keyword + ": " + fallback + "\n";
        ppd += std::string("*") + kGeneratedDefaultKeyword + " " + keyword + ": " + fallback + "\n";
        for (int i : items) {
            ppd += std::string("*") + keyword + " " + row.ppszValue[i] + "/" + row.ppszDisplay[i] +
                   ": \"<</PageSize[" + size(i) + "]/ImagingBBox null>>setpagedevice\"\n";
        }
        ppd += std::string("*CloseUI: *") + keyword + "\n\n";
    }
    ppd += "*DefaultImageableArea: " + fallback + "\n";
    for (int i : items) {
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

    for (const PpdOption& option : Options()) {
        const RcParam& row = info.pParams[option.row];
        std::vector<int> items = AllowedItems(row);
        if (items.empty()) continue;  // the model has no such function
        ppd += std::string("*OpenUI *") + option.keyword + "/" + option.text + ": PickOne\n";
        ppd += "*OrderDependency: " + std::to_string(option.order) + " AnySetup *" + option.keyword + "\n";
        std::string choice = ChoiceFor(option, row.ppszValue[DefaultItem(row, items)]);
        ppd += std::string("*Default") + option.keyword + ": " + choice + "\n";
        ppd += std::string("*") + kGeneratedDefaultKeyword + " " + option.keyword + ": " + choice + "\n";
        for (int i : items) {
            ppd += std::string("*") + option.keyword + " " + ChoiceFor(option, row.ppszValue[i]) + "/" +
                   row.ppszDisplay[i] + ": \"\"\n";
        }
        ppd += std::string("*CloseUI: *") + option.keyword + "\n\n";
    }
    ppd += "*% End of the PPD file\n";
    return ppd;
}

int RunPpdGenerator(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fputs("Usage: zxppdgen MODEL DATADIR OUTPUT\n", stderr);
        return 1;
    }
    const std::string& model = args[0];
    const std::string dir = args[1] + "/";
    if (!IsUsableModelName(model)) {
        std::fprintf(stderr, "zxppdgen: unusable model name \"%s\"\n", model.c_str());
        return 1;
    }
    ResetRcInfo(g_RcInfo);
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
    if (!out || std::fwrite(ppd.data(), 1, ppd.size(), out.get()) != ppd.size() || std::fclose(out.release()) != 0) {
        std::fprintf(stderr, "zxppdgen: cannot write \"%s\"\n", args[2].c_str());
        return 1;
    }
    return 0;
}
