// "Job choices -> rc file": the model's own settings, then the queue's
// defaults, then the job's options, each checked against the model, and the
// copy plan that follows from them.
#include "config-tool.h"
#include "cups-filter.h"

std::string LoadModelSettings(const std::string& model, RcInfo& info) {
    // Both files are loaded into a freshly reset table. An empty return means success; any other
    // text is the error message for the caller.
    ResetRcInfo(info);
    std::string funcPath = FuncFilePath(model);
    std::string rcPath = DefaultRcPath(model);
    if (LoadFuncFile(funcPath, &info) != 0) return "Unable to read the printer's function list \"" + funcPath + "\"";
    if (LoadRcFile(rcPath.c_str(), &info) != 0) return "Unable to read the printer's settings \"" + rcPath + "\"";
    // A row with items but a negative nIndex has no current choice, so the load counts as failed.
    // Rows without items are passed over, since there is nothing to choose.
    for (int id = 0; id < kParamCount; ++id) {
        const RcParam& row = info.pParams[id];
        if (row.nItemCount > 0 && row.nIndex < 0) return "The printer's settings \"" + rcPath + "\" are incomplete";
    }
    return {};
}

std::string BuildJobRc(const JobChoices& choices, RcInfo& info, JobSetup& setup) {
    setup.model = choices.model;
    if (std::string error = LoadModelSettings(choices.model, info); !error.empty()) return error;

    // A failed read is tolerated because only PWG media names need this table; plain page size
    // names match the row's own items.
    PaperTable paperSizes;
    (void)ReadPaperTable(ModelDataPath(choices.model, "PaperDimension"), paperSizes);
    CopyRequest copies;
    copies.copies = choices.copies;
    // Later settings win, so the queue's defaults go in before the job's options. A refused value
    // only adds a warning and leaves the earlier one standing.
    for (const JobOption& option : choices.queueDefaults) {
        if (std::string warning = ApplyJobOption(option, info, copies, paperSizes); !warning.empty()) {
            setup.warnings.push_back("PPD default: " + warning);
        }
    }
    for (const JobOption& option : choices.jobOptions) {
        if (std::string warning = ApplyJobOption(option, info, copies, paperSizes); !warning.empty()) {
            setup.warnings.push_back(warning);
        }
    }
    // pdftopdf states what it left for the printer to do.
    if (choices.hints.copies) {
        // This replaces choices.copies, and the collate hint counts only when a copies hint came
        // with it.
        copies.copies = *choices.hints.copies;
        if (choices.hints.collate) copies.collate = choices.hints.collate;
    }
    std::string warning;
    // This must follow the options: with no collate request by now, the rc row's own value
    // decides.
    setup.plan = SetCopies(info, copies, warning);
    if (!warning.empty()) setup.warnings.push_back(warning);
    const char* pageKey = FindCurrentValueText("PageSize", &info);
    setup.pageKey = pageKey != nullptr ? pageKey : "";
    return {};
}
