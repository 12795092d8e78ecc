/*
 * Turns one control line into one reply. RunControlCommand takes the first word, finds it in
 * kCommands whatever its case and hands the rest of the line to that entry's handler, which acts
 * on the model, server or gate in the context. The quit command only sets a flag in its reply, so
 * that the caller can send the answer before ending the simulator.
 */
#include "control-commands.h"

#include "text.h"

namespace {

using Handler = ControlReply (*)(std::string_view args, ControlContext& context);

struct CommandEntry {
    std::string_view name;
    // When false, RunControlCommand refuses any further words, so the handler can ignore its
    // arguments.
    bool takesArgs;
    Handler run;
};

ControlReply Ok() { return {"OK"}; }
ControlReply Error(std::string why) { return {"ERROR " + why}; }

// NextWord takes each word off `args`, so anything left is a word too many: "toner black 40" sets
// a level, "toner black 40 x" gets the usage. The model is not touched until every check has
// passed.
ControlReply Toner(std::string_view args, ControlContext& context) {
    std::string_view colour = NextWord(args);
    std::string_view level = NextWord(args);
    if (colour.empty() || level.empty() || !Trim(args).empty()) {
        return Error("usage: toner <black|cyan|magenta|yellow> <percent|unknown>");
    }
    std::size_t index = 0;
    while (index < kToners.size() && !EqualNoCase(kToners[index].word, colour)) ++index;
    // The search ran off the end without a match. Otherwise the place in kToners is the index the
    // model is given.
    if (index == kToners.size()) return Error("no toner \"" + std::string(colour) + "\"");
    std::optional<int> value = ParseTonerLevel(level);
    if (!value) return Error("a level is 0 to 100 or unknown");
    context.model.SetToner(index, *value);
    return Ok();
}

ControlReply Offline(bool offline, ControlContext& context) {
    std::string error = context.server.SetOffline(offline);
    return error.empty() ? Ok() : Error(error);
}

// The comma expressions make the change and then yield OK, so these commands do not fail, even
// when repeated. The lambdas capture nothing, which lets them convert to the plain function
// pointer in Handler.
constexpr CommandEntry kCommands[] = {
    {"paper-out", false, [](std::string_view, ControlContext& c) { return (c.model.SetPaperOut(true), Ok()); }},
    {"load-paper", false, [](std::string_view, ControlContext& c) { return (c.model.SetPaperOut(false), Ok()); }},
    {"jam", false, [](std::string_view, ControlContext& c) { return (c.model.SetJam(true), Ok()); }},
    {"clear-jam", false, [](std::string_view, ControlContext& c) { return (c.model.SetJam(false), Ok()); }},
    {"door-open", false, [](std::string_view, ControlContext& c) { return (c.model.SetDoorOpen(true), Ok()); }},
    {"door-close", false, [](std::string_view, ControlContext& c) { return (c.model.SetDoorOpen(false), Ok()); }},
    {"toner", true, Toner},
    {"offline", false, [](std::string_view, ControlContext& c) { return Offline(true, c); }},
    {"online", false, [](std::string_view, ControlContext& c) { return Offline(false, c); }},
    {"drop", false,
     [](std::string_view, ControlContext& c) {
         return c.server.DropJobs() ? Ok() : Error("no job is being read");
     }},
    {"stall", false, [](std::string_view, ControlContext& c) { return (c.gate.SetStopped(true), Ok()); }},
    {"resume", false, [](std::string_view, ControlContext& c) { return (c.gate.SetStopped(false), Ok()); }},
    {"status", false,
     [](std::string_view, ControlContext& c) { return ControlReply{StatusLine(c.model.Snapshot(), c.gate.held())}; }},
    {"quit", false, [](std::string_view, ControlContext&) { return ControlReply{"OK", true}; }},
};

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

// The display text is quoted because it can hold spaces, as in display="TRAY 1 EMPTY". The
// counters come from one snapshot, while `stalled` is read from the gate separately.
std::string StatusLine(const PrinterModel::Counters& c, uint64_t stalled) {
    return "OK code=" + std::to_string(c.report.status.code) + " display=\"" + std::string(c.report.status.display) +
           "\" online=" + Bool(c.report.online) + " jobs=" + std::to_string(c.jobs) +
           " pages=" + std::to_string(c.pages) + " sheets=" + std::to_string(c.sheets) +
           " connections=" + std::to_string(c.connections) + " waiting=" + Bool(c.waiting) +
           " stalled=" + std::to_string(stalled);
}

ControlReply RunControlCommand(std::string_view line, ControlContext& context) {
    std::string_view args = line;
    std::string_view name = NextWord(args);
    if (name.empty()) return Error("empty command");
    for (const CommandEntry& entry : kCommands) {
        if (!EqualNoCase(entry.name, name)) continue;
        if (!entry.takesArgs && !Trim(args).empty()) return Error(std::string(entry.name) + " takes no arguments");
        return entry.run(args, context);
    }
    // At most 64 characters of the word are echoed, which bounds the reply.
    return Error("unknown command \"" + std::string(name.substr(0, 64)) + "\"");
}
