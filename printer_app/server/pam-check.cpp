// Password and group checks for administrators: PAM decides whether the
// password is right and the account usable; the group database decides who
// administers.
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/access-control.h"

namespace {

struct Credentials {
    const std::string* user;
    const std::string* password;
};

// PAM's conversation: the password for hidden prompts, the name for shown
// ones. PAM frees the replies, so they are allocated the C way.
int Converse(int count, const pam_message** messages, pam_response** replies, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const auto* credentials = static_cast<const Credentials*>(data);
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (answers == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const std::string* text = nullptr;
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF: text = credentials->password; break;
        case PAM_PROMPT_ECHO_ON: text = credentials->user; break;
        default: break;  // information and errors need no answer
        }
        if (text == nullptr) continue;
        answers[i].resp = ::strdup(text->c_str());
        if (answers[i].resp == nullptr) {
            for (int j = 0; j < i; ++j) std::free(answers[j].resp);
            std::free(answers);
            return PAM_BUF_ERR;
        }
    }
    *replies = answers;
    return PAM_SUCCESS;
}

// PAM's own delay after a refused password: none, the program holds every
// refusal back itself (login-throttle.h), a right password of a
// non-administrator as long as a wrong one.
void NoFailDelay(int /*status*/, unsigned /*microseconds*/, void* /*data*/) {}

}  // namespace

bool CheckPassword(const std::string& service, const std::string& user, const std::string& password) {
    Credentials credentials{&user, &password};
    pam_conv conversation{Converse, &credentials};
    pam_handle_t* handle = nullptr;
    if (pam_start(service.c_str(), user.c_str(), &conversation, &handle) != PAM_SUCCESS) return false;
    using FailDelay = void (*)(int, unsigned, void*);
    FailDelay noDelay = NoFailDelay;
    pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(noDelay));
    int status = pam_authenticate(handle, PAM_SILENT);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
    pam_end(handle, status);
    return status == PAM_SUCCESS;
}

bool UserInGroup(const std::string& user, gid_t gid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    if (entry.pw_gid == gid) return true;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user.c_str(), entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.c_str(), entry.pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) return true;
    }
    return false;
}
