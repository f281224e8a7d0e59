#pragma once
// A list reply written as its rows are read: the rows are counted and then
// stepped in one read snapshot, each record appended as JSON text while the
// next row is read, so building the list costs about the size of its text, held
// from the reply's budget as it grows (common/text_room.hpp).
//
//   return write_items_text<Relation>(conn, count_sql, list_sql, {company_id, search}, budget);
#include <optional>
#include <string>
#include <string_view>

#include "common/try.hpp"
#include "records/record_text_writer.hpp"
#include "storage/connection.hpp"
#include "storage/counted_rows.hpp"
#include "storage/stored_record.hpp"

namespace quorvane::storage {

// `count_sql` answers how many rows `list_sql` gives for `params`; each row holds
// the columns of a stored record T (storage/stored_record.hpp). `budget`: where
// the text holds its memory, or none. A text the budget has no room for fails
// with `no_room`.
template <typename T>
Result<std::string> write_items_text(Connection& conn, std::string_view count_sql, std::string_view list_sql,
                                     const Params& params, TextBudget* budget) {
    std::optional<records::ItemsText> text;
    QV_CHECK(for_each_counted_row(
        conn, count_sql, list_sql, params, [&](std::size_t rows) { text.emplace(rows, budget); },
        [&](Row&& row) -> Result<void> {
            QV_TRY(auto record, record_from_row<T>(row));
            if (!text->add(record)) return no_room_for_reply();
            return {};
        }));
    return std::move(*text).finish();
}

}  // namespace quorvane::storage
