// Who administers: the PAM service, the admin group and the password
// helper's socket, set once from the server's options (access-control.h).
#pragma once

#include <sys/types.h>

#include <string>

struct AccessPolicy {
    std::string authService = "zxprinter";  // the PAM service
    std::string adminGroup = "lpadmin";
    gid_t adminGid = 0;
    bool adminGroupExists = false;          // false: only root administers, on the control socket
    std::string authSocket;                 // the password helper's socket; "": PAM in this process
};
AccessPolicy& Access();
