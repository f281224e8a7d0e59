#pragma once
// What the kind of a document decides: its number's counter and prefix, the
// setting that switches it off, and the kind a request's text names.
#include <optional>
#include <string>
#include <string_view>

#include "records/document_records.hpp"
#include "records/enumerations.hpp"
#include "records/setting_catalogue.hpp"

namespace quorvane::invoicing {

// The word the kind's number counter is named after: "invoice", "quote", "order",
// and "credit" for credit notes (counter "credit-2025").
std::string_view counter_word(records::DocKind kind);

// The number's prefix: none for invoices, "OFF-", "ORD-", "CN-".
std::string_view number_prefix(records::DocKind kind);

// The setting that may switch the kind off: "enable_quotes", "enable_orders";
// invoices and credit notes are always allowed and have none.
const records::setting_keys::Switch* kind_switch(records::DocKind kind);

// The kind a convert request asks for, compared exactly (no trimming, case
// counts): "quote", "order", "credit_note"; anything else, or none, is invoice.
records::DocKind convert_target(const std::optional<std::string>& to);

// The new draft that converting `source` into `target` makes: same customer,
// dates, texts, price mode and lines (amounts not negated), `source_id` the
// source's id, no id, no number, status draft.
records::Invoice converted_copy(const records::Invoice& source, records::DocKind target);

}  // namespace quorvane::invoicing
