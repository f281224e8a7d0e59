#pragma once
// A list of values bound to a statement as one parameter: the text of a JSON
// array, which the statement reads as rows through json_each, in the array's
// order (`key` is each value's place):
//
//   conn.fetch_all("SELECT ... FROM t WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))",
//                  {company_id, bound_list(ids)});
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::storage {

// "[1,2,3]". A list of texts is made by SQLite itself (json_group_array), which
// json_each reads back byte for byte.
std::string bound_list(const std::vector<std::int64_t>& values);

}  // namespace quorvane::storage
