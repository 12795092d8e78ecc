// Starting a server's thread, with the failure as text.
#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

// Starts `body` on `thread`. Returns why it could not, or "".
template <typename Body>
[[nodiscard]] std::string StartThread(std::thread& thread, Body&& body) {
    try {
        thread = std::thread(std::forward<Body>(body));
    } catch (const std::system_error& error) {
        return error.what();
    }
    return "";
}
