// A job's settings: the model's rc file, then the job's choices (PAPPL has
// merged them with the printer's defaults), mapped onto the parameter table
// by the same code the CUPS filter uses. The result is the per-job rc file.
#include <array>
#include <cmath>
#include <mutex>

#include "config-tool.h"
#include "printer-app.h"

namespace {

// The rc value of a keyword from `keywords`, parallel to `values`; "" if none.
std::string ValueFor(std::string_view keyword, const std::vector<std::string>& keywords,
                     const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < keywords.size() && i < values.size(); ++i) {
        if (keywords[i] == keyword) return values[i];
    }
    return {};
}

// The page size of the job's media: by its name, else by its size.
std::string PageKeyFor(const pappl_media_col_t& media, const ModelInfo& model) {
    for (const MediaEntry& entry : model.media) {
        if (entry.pwgName == media.size_name) return entry.key;
    }
    for (const MediaEntry& entry : model.media) {
        if (std::abs(entry.width - media.size_width) <= 100 && std::abs(entry.length - media.size_length) <= 100) {
            return entry.key;
        }
    }
    return {};
}

std::string_view SidesKeyword(pappl_sides_t sides) {
    switch (sides) {
        case PAPPL_SIDES_TWO_SIDED_LONG_EDGE: return "two-sided-long-edge";
        case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE: return "two-sided-short-edge";
        default: return "one-sided";
    }
}

std::string_view ColorKeyword(pappl_color_mode_t mode) {
    switch (mode) {
        case PAPPL_COLOR_MODE_MONOCHROME:
        case PAPPL_COLOR_MODE_AUTO_MONOCHROME:
        case PAPPL_COLOR_MODE_BI_LEVEL:
        case PAPPL_COLOR_MODE_PROCESS_MONOCHROME: return "monochrome";
        case PAPPL_COLOR_MODE_COLOR: return "color";
        default: return "auto";
    }
}

// The job's choices as options in the names ApplyJobOption knows.
std::vector<JobOption> IppJobOptions(const pappl_pr_options_t& options, const ModelInfo& model) {
    std::vector<JobOption> choices;
    if (std::string key = PageKeyFor(options.media, model); !key.empty()) {
        choices.push_back({"PageSize", key});
    } else {
        choices.push_back({"media", options.media.size_name});
    }
    if (std::string slot = ValueFor(options.media.source, model.sources, model.sourceValues); !slot.empty()) {
        choices.push_back({"InputSlot", slot});
    }
    if (std::string type = ValueFor(options.media.type, model.types, model.typeValues); !type.empty()) {
        choices.push_back({"MediaType", type});
    }
    choices.push_back({"sides", std::string(SidesKeyword(options.sides))});
    choices.push_back({"print-color-mode", std::string(ColorKeyword(options.print_color_mode))});
    choices.push_back({"print-quality", std::to_string(static_cast<int>(options.print_quality))});
    for (int i = 0; i < options.num_vendor; ++i) {
        std::string_view name = options.vendor[i].name;
        std::string_view value = options.vendor[i].value;
        for (const VendorSetting& setting : model.vendor) {
            if (setting.attribute != name) continue;
            std::string rcName = g_RcInfo.pParams[setting.row].pszName;
            if (setting.kind == VendorKind::Keyword) {
                choices.push_back({rcName, ValueFor(value, setting.keywords, setting.values)});
            } else {
                choices.push_back({rcName, std::string(value)});
            }
        }
    }
    return choices;
}

// The settings library is used from one job thread at a time.
std::mutex g_SettingsLock;

}  // namespace

std::string BuildJobSetup(pappl_job_t* job, const pappl_pr_options_t& options, const ModelInfo& model,
                          PrinterJobSetup& setup) {
    std::lock_guard lock(g_SettingsLock);
    std::array<RcParam, kParamCount> rows{};
    RcInfo info{{}, kParamCount, rows.data()};
    // PAPPL has already merged the printer's defaults into the job's
    // options, so they all come as the job's choices.
    JobChoices choices;
    choices.model = model.name;
    choices.jobOptions = IppJobOptions(options, model);
    choices.copies = std::max(1, options.copies);
    JobSetup rc;
    if (std::string error = BuildJobRc(choices, info, rc); !error.empty()) return error;
    for (const std::string& warning : rc.warnings) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", warning.c_str());
    setup.model = model.name;
    setup.copies = rc.plan.rcCopies;
    setup.documentPasses = rc.plan.documentPasses;

    const char* pageKey = FindCurrentValueText("PageSize", &info);
    setup.pageKey = pageKey != nullptr ? pageKey : "";
    int dpi = RenderDpi();
    PaperTable paperInfo;
    std::string paperInfoPath = ModelDataPath(model.name, "paperinfo600");
    if (!ReadPaperTable(paperInfoPath, paperInfo)) return "Unable to read \"" + paperInfoPath + "\"";
    auto pixels = PagePixels(paperInfo, setup.pageKey, dpi);
    if (!pixels) return "No pixel size for page size " + setup.pageKey + " in \"" + paperInfoPath + "\"";
    setup.width = pixels->first;
    setup.height = pixels->second;
    if (dpi != 600) setup.paperInfo = FormatPaperInfo(setup.pageKey, setup.width, setup.height, dpi);
    setup.rcText = FormatRcFile(info);
    return {};
}
