#pragma once
// The filters of the document list, read from the query's texts.
#include <optional>
#include <string>

#include "records/enumerations.hpp"

namespace quorvane::invoicing {

// Trimmed; absent or empty: no filter; exactly "quote", "order" or "credit_note":
// that kind; any other text ("invoice", "Quote", "foo"): invoice.
std::optional<records::DocKind> parse_kind_filter(const std::optional<std::string>& kind);

// Trimmed and compared exactly with the six filterable statuses "draft", "sent",
// "partially_paid", "paid", "overdue" and "cancelled"; any other text (also
// "accepted", "rejected", "expired" and the empty text) gives no filter.
std::optional<records::InvoiceStatus> parse_status_filter(const std::optional<std::string>& status);

}  // namespace quorvane::invoicing
