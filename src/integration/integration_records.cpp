/*
 * Supplies the fallback quantity and price texts for the JSON record descriptions.
 */
#include "integration/integration_records.hpp"

#include "records/json_reader.hpp"

namespace quorvane::records {

std::string default_quantity() { return "1"; }

std::string default_price() { return "0"; }

}  // namespace quorvane::records
