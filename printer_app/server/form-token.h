// What makes a web form's post the administrator's own: a token tied to
// their login, never given to a visitor who has not logged in, and a post
// that comes from the server's own pages, not from another site's.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>

// The form token of the client's current request: one of its
// administrator's login (their name and credentials, with a secret of this
// server run), or of the control socket; "" for anybody else, who gets no
// form to post.
[[nodiscard]] std::string FormTokenOf(pappl_client_t* client);

// Whether `source`, a post's Origin field (or, without one, its Referer),
// names the site `host` (the request's Host field: host and port) as a
// browser would for a page of this server: the same host and port. An
// empty `source` (a client that sends neither) passes; "null" (a page of
// no origin) and anything unreadable do not.
[[nodiscard]] bool IsOwnSite(std::string_view source, std::string_view host, bool encrypted);

// Whether the client's current post may be taken: it comes from the
// server's own site and carries the form token of its login (`token`, the
// form's "session" value). Logs why not.
[[nodiscard]] bool IsOwnPost(pappl_client_t* client, std::string_view token);
