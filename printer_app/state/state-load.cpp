// Loading the state file, or its backup; see state-load.h.
#include "state/state-load.h"

#include <unistd.h>

#include "log/app-log.h"
#include "state/job-recovery.h"
#include "state/state-file.h"

void LoadStateOrBackup(pappl_system_t* system, const std::string& path) {
    // Comes before the loads: it clears leftovers of unfinished saves, and later saves go to
    // `path` even when the backup is what gets loaded.
    UseStateFile(path);
    if (StateHasContent(path) && LoadStateRecovering(system, path)) return;
    const std::string backup = BackupStatePath(path);
    // Only the log messages depend on this: with neither file there, as on a first start, nothing
    // is logged.
    bool present = ::access(path.c_str(), F_OK) == 0;
    if (!StateHasContent(backup)) {
        if (present) {
            LogSystem(system, PAPPL_LOGLEVEL_ERROR, "The state file \"%s\" cannot be read and there is no backup",
                      path.c_str());
        }
        return;
    }
    // The backup needs the same recovery, since it too can hold jobs as still printing.
    if (LoadStateRecovering(system, backup)) {
        LogSystem(system, PAPPL_LOGLEVEL_WARN, "The state file \"%s\" %s; loaded its backup \"%s\"", path.c_str(),
                  present ? "cannot be read" : "is missing", backup.c_str());
    } else {
        LogSystem(system, PAPPL_LOGLEVEL_ERROR, "Neither the state file \"%s\" nor its backup can be read",
                  path.c_str());
    }
}
