/*
 * Reads a row's columns one after another, from a live statement row or from a stored one,
 * whichever the reader was given. `next_` is the position they share: each read moves it on by
 * one, so calls must follow the order of the columns. A value of the wrong type does not stop the
 * reading; it yields an empty or zero value, and `status` reports it afterwards. Positions of `id`
 * and `company_id` are noted on the way, so that a warning about a later column can name the row.
 */
#include "storage/row_reader.hpp"

#include <fmt/format.h>

namespace quorvane::storage {

std::string RowReader::text(std::string_view column) {
    const std::size_t at = next_++;
    if (live_) {
        const LiveRow::Text value = live_->column_text(at);
        return taken_as_text(column, at, value.stored) ? std::string(value.text) : std::string();
    }
    return taken_as_text(column, at, row_->stored_class(at)) ? row_->text(at) : std::string();
}

std::optional<std::string> RowReader::opt_text(std::string_view column) {
    // A NULL is consumed by `null_here`; otherwise the position has not moved and `text` reads
    // this same column.
    if (null_here()) return std::nullopt;
    return text(column);
}

std::int64_t RowReader::integer(std::string_view column) {
    const std::size_t at = next_++;
    const auto value = live_ ? live_->integer_value(at) : [&]() -> std::optional<std::int64_t> {
        const auto* stored = std::get_if<std::int64_t>(&row_->at(at));
        return stored ? std::optional(*stored) : std::nullopt;
    }();
    // NULL fails here as well; the 0 returned looks like a real value, so only `status` tells them
    // apart.
    if (!value) fail(column);
    return value.value_or(0);
}

std::optional<std::int64_t> RowReader::opt_integer(std::string_view column) {
    if (null_here()) return std::nullopt;
    return integer(column);
}

Blob RowReader::blob(std::string_view column) {
    const std::size_t at = next_++;
    auto value = live_ ? live_->blob_value(at) : [&]() -> std::optional<Blob> {
        const auto* stored = std::get_if<Blob>(&row_->at(at));
        return stored ? std::optional(*stored) : std::nullopt;
    }();
    if (!value) fail(column);
    return std::move(value).value_or(Blob());
}

Result<void> RowReader::status() const {
    if (failed_.empty()) return {};
    return storage_error(StorageError::Kind::decode, fmt::format("column {} has an unexpected type", failed_));
}

void RowReader::fail(std::string_view column) {
    // Keeps the first failure only, the one `status` names.
    if (failed_.empty()) failed_ = fmt::format("{}.{}", table_, column);
}

bool RowReader::null_at(std::size_t at) const { return live_ ? live_->is_null(at) : row_->is_null(at); }

// False only for NULL. A number or a BLOB is accepted with a warning, but its position is not
// noted as a key.
bool RowReader::taken_as_text(std::string_view column, std::size_t at, StorageClass stored) {
    if (stored == StorageClass::null) {
        fail(column);
        return false;
    }
    if (stored == StorageClass::text)
        note_key(column, at);
    else
        warn_text_read_from(warnings(), stored, table_, column, row_name());
    return true;
}

// For a stored row `std::get` throws unless the value is a string; `note_key` is reached only for
// values stored as text, so the noted positions meet this.
std::string_view RowReader::stored_text_at(std::size_t at) const {
    return live_ ? live_->column_text(at).text : std::string_view(std::get<std::string>(row_->at(at)));
}

void RowReader::note_key(std::string_view column, std::size_t at) {
    if (column == "id") id_at_ = at;
    if (column == "company_id") company_at_ = at;
}

// Until an `id` stored as text has been read, `row_id_` stands in for it; the company is empty
// until then likewise.
RowName RowReader::row_name() const {
    return {id_at_ ? stored_text_at(*id_at_) : row_id_, company_at_ ? stored_text_at(*company_at_) : ""};
}

ReadWarnings* RowReader::warnings() const { return live_ ? live_->warnings() : row_->warnings(); }

bool RowReader::null_here() {
    if (!null_at(next_)) return false;
    ++next_;
    return true;
}

// Text that does not parse gives a default `Date`, and no reader's `status` shows it.
Date stored_date(const std::string& text) { return parse_date(text).value_or(Date{}); }

}  // namespace quorvane::storage
