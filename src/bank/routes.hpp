#pragma once
// The bank-import routes (/api/v1/bankimport...) and the payment-link route of
// an invoice.
#include "http/router.hpp"

namespace quorvane::bank {

http::Router routes();

}  // namespace quorvane::bank
