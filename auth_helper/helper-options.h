// zxprinter-auth's command line.
#pragma once

#include <string>

struct HelperOptions {
    std::string socketPath;          // where to listen; "" for the socket systemd passes
    std::string allowUser;           // the one user besides root who may ask; "" for root only
    std::string adminGroup = "lpadmin";
    std::string service = "zxprinter";  // the PAM service
    bool help = false;
};

// Reads the options of argv. Returns "" or a message for a bad command line.
[[nodiscard]] std::string ParseHelperOptions(int argc, char** argv, HelperOptions& options);

// The usage text.
extern const char* const kHelperUsage;
