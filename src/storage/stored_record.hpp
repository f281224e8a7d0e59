#pragma once
// A stored record's columns, declared once, member to column, in the order of the
// table's column list; its select list, insert, update, parameters and row
// decoder follow from the declaration. Declared in the store that owns the table:
//
//   template <>
//   struct storage::Stored<records::Relation> {
//       using T = records::Relation;
//       static constexpr std::string_view table = "relations";
//       static constexpr std::size_t keys = 2;  // company_id, id: what an update finds its row by
//       static constexpr auto columns = std::tuple{
//           column("company_id", &T::company_id),
//           column("id", &T::id),
//           column("lang", &T::lang, relations::parse_doc_lang),  // read leniently
//           column("country", &T::country), ...
//       };
//   };
//
//   static const std::string sql = "SELECT " + storage::column_list<Relation>() + " FROM relations WHERE ...";
//   QV_TRY(auto found, storage::read_rows<Relation>(conn, sql, {company_id}));
//   QV_CHECK(conn.execute(storage::insert_sql<Relation>(), storage::params_of(relation)));
//
// A column is read by the C++ type of its member, as RowReader reads
// (storage/row_reader.hpp): any value but NULL as the text of a std::string
// (NULL too for an optional; a value not stored as TEXT read as its text, with a
// WARN), INTEGER for std::int64_t and bool (any value but 0 is true), BLOB for
// Blob; a date is a text that does not read as 1970-01-01. An enumeration is
// its text; its column names the variant that a stored text that is none of ours
// reads as (column("kind", &T::kind, DocKind::invoice)). Any other reading is a
// function of the column's text (a third argument), written back by a fourth, or
// by the member's own text. The first column that does not read (NULL for a
// text, anything but an INTEGER for a number, anything but a BLOB for bytes)
// fails the row with a decode error naming table and column.
#include <array>
#include <cstddef>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/dates.hpp"
#include "common/decimal.hpp"
#include "common/try.hpp"
#include "records/enumeration.hpp"
#include "records/record_members.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/row_reader.hpp"

namespace quorvane::storage {

// Specialise for every stored record: `table`, `keys` (how many of the first
// columns find a row for an update) and `columns` (a tuple of column(...)).
template <typename T>
struct Stored;

// Read and written as the member's C++ type says.
struct ByType {};

// An enumeration: the variant a text that is none of ours reads as.
template <typename E>
struct Fallback {
    E value;
};

template <typename T, typename F, typename Read, typename Write>
struct Column {
    std::string_view name;
    F T::*member;
    Read read;
    Write write;
    bool updated = true;

    // The column is written by the insert alone, never by the update (a number a
    // document keeps once it has one).
    constexpr Column kept_on_update() const {
        Column column = *this;
        column.updated = false;
        return column;
    }
};

template <typename T, typename F>
constexpr Column<T, F, ByType, ByType> column(std::string_view name, F T::*member) {
    return {name, member, {}, {}};
}

template <typename T, typename F>
requires std::is_enum_v<F>
constexpr Column<T, F, Fallback<F>, ByType> column(std::string_view name, F T::*member, F fallback) {
    return {name, member, {fallback}, {}};
}

template <typename T, typename F, typename Read>
requires std::is_invocable_v<const Read&, std::string_view>
constexpr Column<T, F, Read, ByType> column(std::string_view name, F T::*member, Read read) {
    return {name, member, read, {}};
}

template <typename T, typename F, typename Read, typename Write>
constexpr Column<T, F, Read, Write> column(std::string_view name, F T::*member, Read read, Write write) {
    return {name, member, read, write};
}

template <typename T>
constexpr std::size_t column_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Stored<T>::columns)>>;
}

namespace detail {

template <typename R>
inline constexpr bool is_fallback = false;
template <typename E>
inline constexpr bool is_fallback<Fallback<E>> = true;

// Calls fn(column, index) for the columns [first, last) of T in order.
template <typename T, std::size_t First, std::size_t Last, typename Fn>
constexpr void each_column(Fn&& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (fn(std::get<First + I>(Stored<T>::columns), First + I), ...); }
    (std::make_index_sequence<Last - First>{});
}

template <typename F>
F read_by_type(RowReader& read, std::string_view name) {
    if constexpr (std::is_same_v<F, std::string>) {
        return read.text(name);
    } else if constexpr (std::is_same_v<F, std::optional<std::string>>) {
        return read.opt_text(name);
    } else if constexpr (std::is_same_v<F, bool>) {
        return read.integer(name) != 0;
    } else if constexpr (std::is_same_v<F, std::int64_t>) {
        return read.integer(name);
    } else if constexpr (std::is_same_v<F, std::optional<std::int64_t>>) {
        return read.opt_integer(name);
    } else if constexpr (std::is_same_v<F, Blob>) {
        return read.blob(name);
    } else if constexpr (std::is_same_v<F, Date>) {
        return stored_date(read.text(name));
    } else if constexpr (std::is_same_v<F, std::optional<Date>>) {
        auto text = read.opt_text(name);
        return text ? std::optional<Date>(stored_date(*text)) : std::nullopt;
    } else {
        static_assert(!sizeof(F), "a column of this type needs a reading of its text");
    }
}

template <typename F>
Param param_by_type(const F& value) {
    if constexpr (std::is_enum_v<F>) {
        return records::enum_text(value);
    } else if constexpr (std::is_same_v<F, Date>) {
        return format_date(value);
    } else if constexpr (std::is_same_v<F, std::optional<Date>>) {
        return value ? Param(format_date(*value)) : Param(nullptr);
    } else if constexpr (std::is_same_v<F, Decimal>) {
        return value.to_string();
    } else {
        return value;
    }
}

template <typename T, typename F, typename Read, typename Write>
void read_column(RowReader& read, T& record, const Column<T, F, Read, Write>& column) {
    F& out = record.*column.member;
    if constexpr (std::is_same_v<Read, ByType>) {
        out = read_by_type<F>(read, column.name);
    } else if constexpr (is_fallback<Read>) {
        out = stored_enum(read.text(column.name), column.read.value);
    } else if constexpr (records::is_optional_v<F>) {
        auto text = read.opt_text(column.name);
        out = text ? F(column.read(*text)) : std::nullopt;
    } else {
        out = column.read(read.text(column.name));
    }
}

template <typename T, typename F, typename Read, typename Write>
Param column_param(const T& record, const Column<T, F, Read, Write>& column) {
    if constexpr (std::is_same_v<Write, ByType>)
        return param_by_type(record.*column.member);
    else
        return column.write(record.*column.member);
}

std::string joined_columns(const std::string_view* names, std::size_t count, std::string_view alias);
std::string numbered_placeholders(std::size_t first, std::size_t count);

template <typename T, std::size_t First, std::size_t Last>
std::array<std::string_view, Last - First> names_of() {
    std::array<std::string_view, Last - First> names{};
    each_column<T, First, Last>([&](const auto& column, std::size_t at) { names[at - First] = column.name; });
    return names;
}

}  // namespace detail

// "a, b, c": the columns [First, Last) of T, each prefixed with "alias." when one
// is given (a join names its tables).
template <typename T, std::size_t First = 0, std::size_t Last = column_count<T>()>
std::string column_list(std::string_view alias = {}) {
    const auto names = detail::names_of<T, First, Last>();
    return detail::joined_columns(names.data(), names.size(), alias);
}

// INSERT INTO the table (`leading`..., the columns) VALUES (?1, ?2, ...): the
// parameters `leading` values first (keys that the record does not carry), then
// params_of the record. `verb` may say what a conflict does ("INSERT OR IGNORE").
template <typename T>
std::string insert_sql(std::initializer_list<std::string_view> leading = {}, std::string_view verb = "INSERT") {
    std::string columns;
    for (const auto name : leading) columns.append(name).append(", ");
    columns += column_list<T>();
    // fmt rather than a chain of `+`: GCC 12 warns falsely (-Warray-bounds) on the
    // chain once it is inlined into a caller.
    return fmt::format("{} INTO {} ({}) VALUES ({})", verb, Stored<T>::table, columns,
                       detail::numbered_placeholders(1, leading.size() + column_count<T>()));
}

// insert_sql, and on a row with the same keys already there, an update of every
// column after the keys that an update writes to the value the insert gave it;
// `also` (", ...") adds assignments of its own.
template <typename T>
std::string upsert_sql(std::string_view also = {}) {
    std::string set;
    detail::each_column<T, Stored<T>::keys, column_count<T>()>([&](const auto& column, std::size_t) {
        if (!column.updated) return;
        if (!set.empty()) set += ", ";
        set += std::string(column.name) + " = excluded." + std::string(column.name);
    });
    return fmt::format("{} ON CONFLICT({}) DO UPDATE SET {}{}", insert_sql<T>(), column_list<T, 0, Stored<T>::keys>(),
                       set, also);
}

// UPDATE the table SET every column after the keys that an update writes WHERE
// each key = its value, `condition` (" AND ...") added: for update_params_of the
// record.
template <typename T>
std::string update_sql(std::string_view condition = {}) {
    std::string keys;
    std::string set;
    std::size_t bound = 0;
    detail::each_column<T, 0, column_count<T>()>([&](const auto& column, std::size_t at) {
        if (at >= Stored<T>::keys && !column.updated) return;
        const std::string term = std::string(column.name) + " = ?" + std::to_string(++bound);
        std::string& to = at < Stored<T>::keys ? keys : set;
        if (!to.empty()) to += at < Stored<T>::keys ? " AND " : ", ";
        to += term;
    });
    return "UPDATE " + std::string(Stored<T>::table) + " SET " + set + " WHERE " + keys + std::string(condition);
}

// Appends the record's values in column order; params_of gives them alone.
template <typename T>
void append_params(Params& params, const T& record) {
    detail::each_column<T, 0, column_count<T>()>(
        [&](const auto& column, std::size_t) { params.push_back(detail::column_param(record, column)); });
}

template <typename T>
Params params_of(const T& record) {
    Params params;
    params.reserve(column_count<T>());
    append_params(params, record);
    return params;
}

// The parameters of update_sql: the record's values in column order but those
// kept on update.
template <typename T>
Params update_params_of(const T& record) {
    Params params;
    detail::each_column<T, 0, column_count<T>()>([&](const auto& column, std::size_t at) {
        if (at < Stored<T>::keys || column.updated) params.push_back(detail::column_param(record, column));
    });
    return params;
}

// Reads the columns [First, Last) of T into `record`, in order, from where `read`
// stands; the reader reports the first failure (RowReader::status).
template <typename T, std::size_t First = 0, std::size_t Last = column_count<T>()>
void read_columns(RowReader& read, T& record) {
    detail::each_column<T, First, Last>(
        [&](const auto& column, std::size_t) { detail::read_column(read, record, column); });
}

// The record of the row `read` stands on, its columns [First, Last) read in order
// from there (the others left as a new record has them). Made in place: a view
// reads thousands.
template <typename T, std::size_t First = 0, std::size_t Last = column_count<T>()>
Result<T> record_from(RowReader read) {
    Result<T> record{std::in_place};
    read_columns<T, First, Last>(read, *record);
    if (auto read_whole = read.status(); !read_whole) record = std::unexpected(std::move(read_whole.error()));
    return record;
}
template <typename T>
Result<T> record_from_row(const Row& row) {
    return record_from<T>(RowReader(row, Stored<T>::table));
}
// The same of a statement's row that holds the record's columns from `first` on;
// `row_id` names a row whose record has no column `id` (RowReader).
template <typename T>
Result<T> record_from_row(const LiveRow& row, std::size_t first = 0, std::string_view row_id = {}) {
    return record_from<T>(RowReader(row, Stored<T>::table, first, row_id));
}

// What `decode` (RowReader& -> value) makes of each row `sql` reads, in their
// order, the rows read as columns of `table`: for a view whose rows are a stored
// record and more (a flag computed beside it). `row_id` names rows that hold no
// column `id` (RowReader).
template <typename Decode>
auto read_rows(Connection& conn, std::string_view sql, const Params& params, std::string_view table, Decode decode,
               std::string_view row_id = {}) -> Result<std::vector<std::invoke_result_t<Decode&, RowReader&>>> {
    std::vector<std::invoke_result_t<Decode&, RowReader&>> values;
    QV_CHECK(conn.for_each_live_row(sql, params, [&](const LiveRow& row) -> Result<void> {
        RowReader read(row, table, 0, row_id);
        auto value = decode(read);
        QV_CHECK(read.status());
        values.push_back(std::move(value));
        return {};
    }));
    return values;
}

// The same of the first row `sql` reads; none without a row.
template <typename Decode>
auto read_row(Connection& conn, std::string_view sql, const Params& params, std::string_view table, Decode decode,
              std::string_view row_id = {}) -> Result<std::optional<std::invoke_result_t<Decode&, RowReader&>>> {
    using Value = std::invoke_result_t<Decode&, RowReader&>;
    QV_TRY(const auto row, conn.fetch_optional(sql, params));
    if (!row) return std::optional<Value>();
    RowReader read(*row, table, row_id);
    auto value = decode(read);
    QV_CHECK(read.status());
    return std::optional<Value>(std::move(value));
}

namespace detail {
template <typename T>
T record_of(RowReader& read) {
    T record{};
    read_columns(read, record);
    return record;
}
}  // namespace detail

// The records of the rows `sql` reads, in their order; `row_id` names rows whose
// record has no column `id` (RowReader).
template <typename T>
Result<std::vector<T>> read_rows(Connection& conn, std::string_view sql, const Params& params = {},
                                 std::string_view row_id = {}) {
    return read_rows(conn, sql, params, Stored<T>::table, detail::record_of<T>, row_id);
}

// The record of the first row `sql` reads; none without a row.
template <typename T>
Result<std::optional<T>> read_row(Connection& conn, std::string_view sql, const Params& params = {}) {
    return read_row(conn, sql, params, Stored<T>::table, detail::record_of<T>);
}

// The one column `column` of `table` that `sql` reads, of its first row, read by
// type as a record's column is; none without a row. `row_id`: the id of the row
// `sql` finds, which a WARN names (RowReader).
template <typename F>
Result<std::optional<F>> read_value(Connection& conn, std::string_view sql, const Params& params,
                                    std::string_view table, std::string_view column, std::string_view row_id) {
    return read_row(
        conn, sql, params, table, [&](RowReader& read) { return detail::read_by_type<F>(read, column); }, row_id);
}

}  // namespace quorvane::storage
