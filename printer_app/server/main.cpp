// zxprinter: the printer application's command line is PAPPL's standard one
// (server, add, delete, submit, status, jobs, cancel, shutdown, options...).
#include <cstdio>
#include <string>
#include <vector>

#include "model/model-catalog.h"
#include "model/model-info.h"
#include "server/driver-callbacks.h"
#include "server/driver-list.h"
#include "server/submit-copies.h"
#include "server/system-setup.h"

int main(int argc, char* argv[]) {
    // One driver per model found under the data root.
    std::vector<pappl_pr_driver_t> drivers;
    // A model that cannot be loaded is reported and left out; the others are still served.
    for (const std::string& name : FindModels()) {
        std::string error;
        const ModelInfo* model = GetModelInfo(name, error);
        if (model == nullptr) {
            std::fprintf(stderr, "zxprinter: Skipping model %s: %s\n", name.c_str(), error.c_str());
            continue;
        }
        // The entry holds bare pointers into the model's strings, which must stay alive and
        // unchanged until papplMainloop returns.
        drivers.push_back({model->driverName.c_str(), model->description.c_str(), model->deviceId.c_str(), nullptr});
    }
    if (IsDriversCommand(argc, argv)) return ListDrivers(drivers, argc, argv);
    std::string error;
    // An empty error means success; the returned list then replaces argv for PAPPL.
    std::vector<std::string> args = CorrectSubmitCopies(argc, argv, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    // PAPPL takes a C argv: these pointers lead into args, which must not change from here on. The
    // closing null is not part of the count passed.
    std::vector<char*> corrected;
    for (std::string& arg : args) corrected.push_back(arg.data());
    corrected.push_back(nullptr);
    // drivers is passed both as the array and as CreateSystem's data, so it must outlive this
    // call.
    return papplMainloop(static_cast<int>(args.size()), corrected.data(), "1.0.0", nullptr,
                         static_cast<int>(drivers.size()), drivers.data(), nullptr, SetupDriver, nullptr, nullptr,
                         CreateSystem, nullptr, &drivers);
}
