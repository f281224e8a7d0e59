#pragma once
// Reading a row's columns in the order of the table's column list.
//
//   constexpr std::string_view columns = "company_id, id, name, ...";  // one list per table
//   RowReader read(row, "relations");
//   relation.company_id = read.text("company_id");
//   relation.contact = read.opt_text("contact");
//   if (auto ok = read.status(); !ok) return std::unexpected(ok.error());
//
// A text column reads as text whatever is stored in it: a BLOB or a number that
// another tool wrote there is read as its text, as SQLite converts it (the
// BLOB's bytes, the number's digits), and told by the WARN of the row's
// connection (storage/read_warnings.hpp), which names the table, the column and
// the row: the text of its columns `id` and `company_id` read so far, else the
// id the reader was given. What reads such a text further (a date, an amount,
// an enumeration) takes it as it takes any stored text.
//
// NULL where a text or an integer must be, and anything but an INTEGER where an
// integer must be, is a decode error: the first is remembered and reported by
// status() naming table and column; the reads after it go on with empty values,
// so a decoder is a straight list of assignments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "records/enumeration.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"
#include "storage/read_warnings.hpp"

namespace quorvane::storage {

class RowReader {
public:
    // Reads copies of the row's values. `row_id`: how a WARN names a row whose
    // read holds no column `id`; the caller keeps it while the reader reads.
    RowReader(const Row& row, std::string_view table, std::string_view row_id = {})
        : row_(&row), table_(table), row_id_(row_id) {}
    // Reads the columns from `first` on straight from the statement's row.
    RowReader(const LiveRow& row, std::string_view table, std::size_t first, std::string_view row_id = {})
        : live_(&row), table_(table), row_id_(row_id), next_(first) {}

    // Any value but NULL, as text; NULL is a decode error.
    std::string text(std::string_view column);
    // The same, or NULL.
    std::optional<std::string> opt_text(std::string_view column);
    // INTEGER; NULL or another type is a decode error.
    std::int64_t integer(std::string_view column);
    // INTEGER or NULL.
    std::optional<std::int64_t> opt_integer(std::string_view column);
    // BLOB; NULL or another type is a decode error.
    Blob blob(std::string_view column);

    // The first decode error of the row, if any.
    Result<void> status() const;

private:
    void fail(std::string_view column);
    bool null_here();

    bool null_at(std::size_t at) const;
    // Whether the column at `at`, stored as `stored`, reads as text: a decode
    // error for NULL, a WARN for what is not TEXT.
    bool taken_as_text(std::string_view column, std::size_t at, StorageClass stored);
    // The text of a column stored as TEXT.
    std::string_view stored_text_at(std::size_t at) const;
    // Keeps where the row's id and company are, when `column` names one.
    void note_key(std::string_view column, std::size_t at);
    RowName row_name() const;
    ReadWarnings* warnings() const;

    const Row* row_ = nullptr;
    const LiveRow* live_ = nullptr;
    std::string_view table_;
    std::string_view row_id_;
    std::size_t next_ = 0;
    std::optional<std::size_t> id_at_;
    std::optional<std::size_t> company_at_;
    std::string failed_;
};

// A stored date; a text that does not read is 1970-01-01.
Date stored_date(const std::string& text);

// A stored enumeration text; a text that is not one of ours gives `fallback`.
template <typename E>
E stored_enum(const std::string& text, E fallback) {
    return records::enum_from_text<E>(text).value_or(fallback);
}

}  // namespace quorvane::storage
