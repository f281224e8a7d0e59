#pragma once
// The routes of a company's branding: name, supplier details, document layout,
// couplings, mail server, scheduler switches, payment provider, webhook receiver,
// and its logo. Only the API router includes this; what other areas read is in
// branding/service.hpp.
//
//   GET    /api/v1/branding?company_id=        -> 34 members: company_name, the plain keys,
//                                                 has_<credential>, has_logo
//   PUT    /api/v1/branding?company_id= {...}  -> status "saved"
//   GET    /api/v1/branding/logo?company_id=   -> the image with its content type, or 404 empty
//   POST   /api/v1/branding/logo?company_id=   raw image bytes, content-type image/png or image/jpeg
//   DELETE /api/v1/branding/logo?company_id=   -> status "deleted"
//
// Credentials never leave the server: replies only say whether one is stored, a
// blank credential in a save keeps the stored one, and every credential is stored
// protected with the installation key. Keys that name an endpoint or a credential
// may only be changed by an administrator; the rest is open to every user.
//
//   api.merge(branding::routes());
#include "http/router.hpp"

namespace quorvane::branding {

http::Router routes();

}  // namespace quorvane::branding
