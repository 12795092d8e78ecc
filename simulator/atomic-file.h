// A small file written whole or not at all: a temporary file beside it
// (created exclusively, mode 0600), synced, then renamed over the name.
#pragma once

#include <string>
#include <string_view>

// Returns why it could not, or "". The temporary file never stays behind.
[[nodiscard]] std::string WriteFileAtomically(const std::string& path, std::string_view contents);
