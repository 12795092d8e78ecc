// The bytes of every reply the simulator sends: each begins with "@PJL",
// its lines end with "\r\n", and a form feed ends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "printer-model.h"
#include "toner.h"

// "@PJL <head>\r\nCODE=<code>\r\nDISPLAY=\"<display>\"\r\nONLINE=<TRUE|FALSE>\r\n\f"; `head` is
// "INFO STATUS", "USTATUS DEVICE" or "USTATUS TIMED".
std::string DeviceReply(std::string_view head, const DeviceReport& report);

// The trays, duplex unit and (when `tonerReport`) the toner levels.
std::string ConfigReply(const TonerLevels& toner, bool tonerReport);

std::string PageCountReply(uint64_t pages);

// "\"ZELNOR <MODEL>\"".
std::string IdReply(std::string_view model);

std::string EchoReply(std::string_view text);

std::string JobStartReply(std::string_view name);
// `pages`: the PAGES= value as it is sent.
std::string JobEndReply(std::string_view name, std::string_view pages);
std::string PageReply(uint64_t page);

// A job name as a reply may carry it: no quotes or control characters, at
// most kMaxJobNameBytes bytes, not cut inside a UTF-8 character.
inline constexpr std::size_t kMaxJobNameBytes = 80;
std::string ReplyJobName(std::string_view name);
