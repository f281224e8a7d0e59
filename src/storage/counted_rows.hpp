#pragma once
// The rows of a query handed on one at a time as they are read, after the
// caller is told how many will come, all in one read snapshot: for writing a
// long reply with its room made once.
//
//   QV_CHECK(for_each_counted_row(conn, count_sql, list_sql, {company_id},
//                                 [&](std::size_t rows) { text.expect(rows); },
//                                 [&](Row&& row) -> Result<void> { ...; return {}; }));
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/try.hpp"
#include "storage/connection.hpp"

namespace quorvane::storage {

// `count_sql` answers how many rows `list_sql` gives for `params`; `expect` gets
// that count, then `take` (a RowSink) each row.
template <typename Expect>
Result<void> for_each_counted_row(Connection& conn, std::string_view count_sql, std::string_view list_sql,
                                  const Params& params, Expect expect, const RowSink& take) {
    return conn.in_read_snapshot([&]() -> Result<void> {
        QV_TRY(auto counted, conn.fetch_one(count_sql, params));
        expect(static_cast<std::size_t>(std::max<std::int64_t>(counted.integer(0), 0)));
        return conn.for_each_row(list_sql, params, take);
    });
}

}  // namespace quorvane::storage
