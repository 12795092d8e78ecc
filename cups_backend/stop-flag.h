// SIGTERM, which the scheduler sends when the job is cancelled: a flag that
// every wait of the backend asks, and no restarted system calls, so that a
// blocked poll or read returns at once.
#pragma once

namespace zxsocket {

// Installs the handler (SIGTERM, SIGINT) and ignores SIGPIPE.
void InstallStopHandler();

// True once the backend was told to stop.
bool StopRequested();

}  // namespace zxsocket
