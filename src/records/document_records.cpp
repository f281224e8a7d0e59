/*
 * Supplies the currency default that Record<Invoice> names as a function.
 */
#include "records/document_records.hpp"

#include "records/json_reader.hpp"

namespace quorvane::records {

std::string default_currency_code() { return "EUR"; }

}  // namespace quorvane::records
