// A user's password, checked with PAM: whether it is right and the account
// may be used now.
#include "password-check.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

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

// PAM's own delay after a refused password: none, the programs hold every
// refusal back themselves (zxprinter's throttle of logins), a right password
// of a non-administrator as long as a wrong one.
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
