#include "records/relation_records.hpp"

#include "records/json_reader.hpp"

namespace quorvane::records {

std::string default_country() { return "NL"; }

std::string default_segment() { return "zakelijk"; }

}  // namespace quorvane::records
