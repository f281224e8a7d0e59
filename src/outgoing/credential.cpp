/*
 * Opens a stored credential for a call and, when that fails, logs one warning and returns no
 * value, so the caller can tell the failure from an empty credential.
 */
#include "outgoing/credential.hpp"

#include "common/log.hpp"
#include "outgoing/call.hpp"

namespace quorvane::outgoing {

std::optional<std::string> credential_for_use(const auth::SecretKey& key, std::string_view stored,
                                              const CredentialUse& use) {
    auto opened = auth::open_stored_secret(key, stored);
    // Asks whether opening succeeded, so an empty credential is returned too.
    if (opened) return std::move(*opened);
    warn_unreadable_credential(use);
    return std::nullopt;
}

void warn_unreadable_credential(const CredentialUse& use) {
    log::warn(use.log_target, "{} of company {} cannot be revealed; {}", use.setting, body_for_log(use.company_id),
              use.consequence);
}

}  // namespace quorvane::outgoing
