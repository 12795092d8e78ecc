// The server's access policy; see access-policy.h.
#include "server/access-policy.h"

AccessPolicy& Access() {
    static AccessPolicy policy;
    return policy;
}
