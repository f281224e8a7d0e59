#pragma once
// A list of values bound to a statement as one parameter: the text of a JSON
// array, which the statement reads as rows through json_each, in the array's
// order (`key` is each value's place):
//
//   conn.fetch_all("SELECT ... FROM t WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))",
//                  {company_id, bound_list(ids)});
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::storage {

// "[1,2,3]".
std::string bound_list(const std::vector<std::int64_t>& values);

// "[\"a\",\"b\"]": each text as a JSON string that json_each gives back byte for
// byte (only '"', '\' and the bytes below 0x20 are escaped; other bytes are kept
// as they are, whether or not they are UTF-8).
std::string bound_list(const std::vector<std::string_view>& texts);

}  // namespace quorvane::storage
