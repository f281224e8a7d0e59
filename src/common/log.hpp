#pragma once
// Process-wide structured logger: one text line per event on standard output.
//
//   log::info("quorvane", "Quorvane {} start", version);
//
// The filter is read once from QUORVANE_LOG by init_logging(); call sites check
// `enabled` before any message text is built.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorvane::log {

enum class Level : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 5 };

// One directive of the filter: an empty target is "a level alone".
struct Directive {
    std::string target;
    Level level;
};

struct Filter {
    std::vector<Directive> directives;
};

// Parses a comma-separated directive list; std::nullopt-like failure is an empty optional.
bool parse_filter(std::string_view text, Filter& out);

// Reads QUORVANE_LOG and NO_COLOR and installs the logger writing to standard output.
void init_logging();

// Installs a logger explicitly (tests): filter, colour flag and output stream.
void install(Filter filter, bool colour, std::FILE* out);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Formats one event line (without writing it); exposed for tests.
std::string format_line(Level level, std::string_view target, std::string_view message, bool colour);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::trace, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::debug, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::info, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::warn, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { emit(Level::error, target, f, std::forward<Args>(a)...); }

}  // namespace quorvane::log
