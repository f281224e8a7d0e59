#include "storage/row_reader.hpp"

#include <fmt/format.h>

namespace quorvane::storage {

std::string RowReader::text(std::string_view column) {
    const std::size_t at = next_++;
    if (live_) {
        const auto value = live_->text_view(at);
        if (!value) fail(column);
        return value ? std::string(*value) : std::string();
    }
    const auto* value = std::get_if<std::string>(&row_->at(at));
    if (!value) fail(column);
    return value ? *value : std::string();
}

std::optional<std::string> RowReader::opt_text(std::string_view column) {
    if (null_here()) return std::nullopt;
    return text(column);
}

std::int64_t RowReader::integer(std::string_view column) {
    const std::size_t at = next_++;
    const auto value = live_ ? live_->integer_value(at) : [&]() -> std::optional<std::int64_t> {
        const auto* stored = std::get_if<std::int64_t>(&row_->at(at));
        return stored ? std::optional(*stored) : std::nullopt;
    }();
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
    if (failed_.empty()) failed_ = fmt::format("{}.{}", table_, column);
}

bool RowReader::null_at(std::size_t at) const { return live_ ? live_->is_null(at) : row_->is_null(at); }

bool RowReader::null_here() {
    if (!null_at(next_)) return false;
    ++next_;
    return true;
}

Date stored_date(const std::string& text) { return parse_date(text).value_or(Date{}); }

}  // namespace quorvane::storage
