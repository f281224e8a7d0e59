#pragma once
// Reading a row's columns in the order of the table's column list, strictly by type.
//
//   constexpr std::string_view columns = "company_id, id, name, ...";  // one list per table
//   RowReader read(row, "relations");
//   relation.company_id = read.text("company_id");
//   relation.contact = read.opt_text("contact");
//   if (auto ok = read.status(); !ok) return std::unexpected(ok.error());
//
// A column of the wrong type is remembered (the first one) and reported by status()
// as a decode error naming table and column; the reads after it go on with empty
// values, so a decoder is a straight list of assignments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.hpp"
#include "records/enumeration.hpp"
#include "storage/connection.hpp"
#include "storage/error.hpp"

namespace quorvane::storage {

class RowReader {
public:
    // Reads copies of the row's values.
    RowReader(const Row& row, std::string_view table) : row_(&row), table_(table) {}
    // Reads the columns from `first` on straight from the statement's row.
    RowReader(const LiveRow& row, std::string_view table, std::size_t first)
        : live_(&row), table_(table), next_(first) {}

    // TEXT; NULL or another type is a decode error.
    std::string text(std::string_view column);
    // TEXT or NULL.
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

    const Row* row_ = nullptr;
    const LiveRow* live_ = nullptr;
    std::string_view table_;
    std::size_t next_ = 0;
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
