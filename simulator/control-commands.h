// The commands of the control interface, one a line, each answered with
// one line: "OK", "OK <text>" or "ERROR <why>".
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "print-server.h"
#include "printer-model.h"
#include "read-gate.h"

struct ControlContext {
    PrinterModel& model;
    PrintServer& server;
    ReadGate& gate;
    std::function<void()> quit;  // ends the simulator (after the reply is sent)
};

struct ControlReply {
    std::string line;  // without its line feed
    bool quit = false;  // call the context's quit once the line is sent
};

// Carries out `line` (without its line end).
[[nodiscard]] ControlReply RunControlCommand(std::string_view line, ControlContext& context);

// The `status` reply; `stalled`: the connections held unread by the read gate.
std::string StatusLine(const PrinterModel::Counters& counters, uint64_t stalled);
