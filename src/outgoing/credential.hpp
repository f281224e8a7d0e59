#pragma once
// A stored credential (a password, an API key, a token) opened for a call that
// would carry it.
//
//   auto password = outgoing::credential_for_use(state.secret_key, stored,
//       {.log_target = target, .company_id = company, .setting = "smtp_password",
//        .consequence = "no e-mail sent"});
//   if (!password) ... refuse: nothing goes out with it
//
// A plain stored value, the empty one included, is used as it stands; a
// protected one is opened with the installation key. A protected value that does
// not open (the database moved without its key file, another QUORVANE_SECRET) is
// no credential at all, not an empty one: sending with the empty text would log
// in with an empty password or go out unsigned, and report success.
#include <optional>
#include <string>
#include <string_view>

#include "auth/secret.hpp"

namespace quorvane::outgoing {

// Where a stored credential was about to be used, for the log.
struct CredentialUse {
    std::string_view log_target;
    std::string_view company_id;
    std::string_view setting;      // "smtp_password", "credentials of integration 3"
    std::string_view consequence;  // what is left undone: "no e-mail sent"
};

// The credential `stored` holds; none for a protected value that does not open
// under `key`, after the WARN line of warn_unreadable_credential.
std::optional<std::string> credential_for_use(const auth::SecretKey& key, std::string_view stored,
                                              const CredentialUse& use);

// The one WARN line for a credential that cannot be opened:
// "<setting> of company <company> cannot be revealed; <consequence>". It names
// neither the value nor the key; the company id is escaped as peer text is.
void warn_unreadable_credential(const CredentialUse& use);

}  // namespace quorvane::outgoing
