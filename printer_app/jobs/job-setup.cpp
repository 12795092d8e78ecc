// A job's settings: the model's rc file, then the job's choices (PAPPL has
// merged them with the printer's defaults), given by their IPP names and
// mapped onto the parameter table by the job library, by the same rule and
// settings map as the CUPS filter. The result is the per-job rc file.
#include "jobs/job-setup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

#include "log/app-log.h"
#include "model-files.h"
#include "model/ipp-values.h"
#include "model/model-info.h"
#include "model/render-resolution.h"

namespace {

// The copies PAPPL advertises as multiple-document-handling-default.
constexpr std::string_view kAdvertisedHandling = "separate-documents-collated-copies";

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

// The IPP keyword of PAPPL's value `value` among the items of `row`.
std::string KeywordOf(int row, int value) {
    for (const SettingItem& item : SettingForRow(row)->items) {
        if (item.pappl == value) return std::string(item.ipp);
    }
    return {};
}

// The job's colour mode as asked: PAPPL's print options turn "auto" into
// "color" for a colour printer, which would print the model's Auto as
// FullColor; so the mode comes from the job's own attribute, else from the
// printer's default.
std::string ColorKeyword(pappl_job_t* job) {
    if (ipp_attribute_t* attr = papplJobGetAttribute(job, "print-color-mode")) {
        if (const char* value = ippGetString(attr, 0, nullptr)) return value;
    }
    auto data = std::make_unique<pappl_pr_driver_data_t>();
    papplPrinterGetDriverData(papplJobGetPrinter(job), data.get());
    return KeywordOf(PARAM_MONO_COLOR, data->color_default);
}

// The printer's multiple-document-handling-default: the driver's, where it
// sets one, else the collated copies PAPPL advertises (PAPPL 1.3 lets no
// administrator change it). Phones and most IPP clients send only copies.
std::string HandlingDefault(ipp_t* printerAttrs) {
    std::string value = AttributeText(printerAttrs, "multiple-document-handling-default");
    return value.empty() ? std::string(kAdvertisedHandling) : value;
}

// The job's choices as options by their IPP names; the printer's vendor
// defaults the job does not override go to `defaults`.
std::vector<JobOption> IppJobOptions(pappl_job_t* job, const pappl_pr_options_t& options, const ModelInfo& model,
                                     std::vector<JobOption>& defaults) {
    std::vector<JobOption> choices;
    if (std::string key = PageKeyFor(options.media, model); !key.empty()) {
        choices.push_back({"PageSize", key});
    } else {
        choices.push_back({"media", options.media.size_name});
    }
    if (options.media.source[0] != '\0') choices.push_back({"media-source", options.media.source});
    if (options.media.type[0] != '\0') choices.push_back({"media-type", options.media.type});
    choices.push_back({"sides", KeywordOf(PARAM_DUPLEX, options.sides)});
    choices.push_back({"print-color-mode", ColorKeyword(job)});
    choices.push_back({"print-quality", std::to_string(static_cast<int>(options.print_quality))});
    if (options.output_bin[0] != '\0') choices.push_back({"output-bin", options.output_bin});
    // Collated or uncollated copies, as the standard attribute asks; a job
    // that does not say takes the printer's default (below).
    if (ipp_attribute_t* handling = papplJobGetAttribute(job, "multiple-document-handling")) {
        if (const char* value = ippGetString(handling, 0, nullptr)) {
            choices.push_back({"multiple-document-handling", value});
        }
    }
    for (int i = 0; i < options.num_vendor; ++i) {
        const char* name = options.vendor[i].name;
        const char* value = options.vendor[i].value;
        if (name != nullptr && value != nullptr) choices.push_back({name, value});
    }
    // PAPPL 1.3 fills the vendor options from the job alone, not from the
    // printer's "<name>-default": the printer's defaults are added here.
    IppPtr printerAttrs(papplPrinterGetDriverAttributes(papplJobGetPrinter(job)));
    defaults.push_back({"multiple-document-handling", HandlingDefault(printerAttrs.get())});
    for (const VendorSetting& setting : model.vendor) {
        bool given = std::any_of(choices.begin(), choices.end(),
                                 [&](const JobOption& option) { return option.name == setting.attribute; });
        std::string value = AttributeText(printerAttrs.get(), setting.attribute + "-default");
        if (!given && !value.empty()) defaults.push_back({setting.attribute, value});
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
    // PAPPL has already merged the printer's standard defaults into the
    // job's options, which come as the job's choices; the vendor defaults it
    // leaves out come as the printer's defaults.
    JobChoices choices;
    choices.model = model.name;
    choices.jobOptions = IppJobOptions(job, options, model, choices.defaults);
    choices.copies = std::max(1, options.copies);
    if (std::string error = BuildJobRc(choices, info, setup.job); !error.empty()) return error;
    for (const std::string& warning : setup.job.warnings) {
        LogJob(job, PAPPL_LOGLEVEL_WARN, "%s", warning.c_str());
    }
    if (std::string error = JobPageGeometry(model.name, setup.job.pageKey, RenderDpi(), setup.geometry);
        !error.empty()) {
        return error;
    }
    std::string warning;
    setup.plan = PlanPages(setup.job, info, 0, 1, warning);
    if (!warning.empty()) LogJob(job, PAPPL_LOGLEVEL_WARN, "%s", warning.c_str());
    setup.rcText = FormatRcFile(info);
    return {};
}
