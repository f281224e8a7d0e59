#pragma once
// A list reply written as its rows are read: each record appended as JSON text
// while the next row is read, so building the list costs about the size of its
// text, held from the reply's budget as it grows (common/text_room.hpp), or the
// budget's file past it. The count the caller has already made (to choose how
// the list is read) sizes the text's room; the list is not counted again.
//
//   return write_items_text<Relation>(conn, list_sql, {company_id, search}, rows, budget);
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/try.hpp"
#include "records/record_text_writer.hpp"
#include "storage/connection.hpp"
#include "storage/stored_record.hpp"

namespace quorvane::storage {

// Each row of `list_sql` for `params` holds the columns of a stored record T
// (storage/stored_record.hpp); `expected`: about how many there are (0: not
// known). `budget`: where the text holds its memory, or none. A text that
// neither the budget nor its file has room for, to its last byte, fails with
// `no_room`.
template <typename T>
Result<WholeText> write_items_text(Connection& conn, std::string_view list_sql, const Params& params,
                                   std::int64_t expected, TextBudget* budget) {
    records::ItemsText text(expected > 0 ? static_cast<std::size_t>(expected) : 0, budget);
    QV_CHECK(conn.for_each_row(list_sql, params, [&](Row&& row) -> Result<void> {
        QV_TRY(auto record, record_from_row<T>(row));
        if (!text.add(record)) return no_room_for_reply();
        return {};
    }));
    return whole_reply(std::move(text).finish());
}

}  // namespace quorvane::storage
