/*
 * Renders a ReadError as one line of text: path, message, then position. The plain and the log
 * form share with_position and differ only in which of the two stored messages they pass.
 */
#include "records/read_error.hpp"

#include <fmt/format.h>

namespace quorvane::records {
namespace {

std::string with_position(const ReadError& error, std::string_view message) {
    const std::string path = format_path(error.path);
    if (path.empty()) return fmt::format("{} at line {} column {}", message, error.line, error.column);
    return fmt::format("{}: {} at line {} column {}", path, message, error.line, error.column);
}

}  // namespace

std::string format_path(const ReadPath& path) {
    // A path of unknown steps alone would print as "?" and tell nothing; the empty result makes
    // with_position drop the path and its colon.
    bool known = false;
    for (const auto& step : path)
        if (!std::holds_alternative<UnknownStep>(step)) known = true;
    if (!known) return {};

    std::string out;
    for (const auto& step : path) {
        if (const auto* index = std::get_if<IndexStep>(&step)) {
            out += fmt::format("[{}]", index->index);
            continue;
        }
        // An index attaches directly, other steps take a dot unless first: lines, 0, unknown gives
        // "lines[0].?".
        if (!out.empty()) out += '.';
        if (const auto* name = std::get_if<NameStep>(&step))
            out += name->name;
        else
            out += '?';
    }
    return out;
}

std::string format_read_error(const ReadError& error) { return with_position(error, error.message); }

std::string format_read_error_for_log(const ReadError& error) { return with_position(error, error.log_message); }

}  // namespace quorvane::records
