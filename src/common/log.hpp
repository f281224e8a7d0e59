#pragma once
// Process-wide structured logger: one text line per event on standard output.
//
//   log::info("quorvane", "Quorvane {} start", version);
//
// The filter is read once from QUORVANE_LOG by init_logging(); call sites check
// `enabled` before any message text is built. Logging never throws.
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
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

    // The directive with the longest target that is a text prefix of `target` decides
    // (a level alone has the empty target; on equal length the later one wins).
    // No matching directive: the event is not written.
    bool allows(Level level, std::string_view target) const;
    // The most detailed level any directive lets through; off when none does.
    Level most_detailed() const;
};

// Parses a comma-separated list of "level" and "target=level" directives; empty items
// (and blanks around an item) are skipped. Any bad directive: std::nullopt.
std::optional<Filter> parse_filter(std::string_view text);

// The start-up rules, given the raw environment values (nullptr when unset):
// QUORVANE_LOG absent, not UTF-8 or not parseable gives "info"; set but empty gives no directives.
Filter filter_from_env(const char* quorvane_log);
// Colour is on unless NO_COLOR is a non-empty UTF-8 text.
bool colour_from_env(const char* no_color);

// Reads QUORVANE_LOG and NO_COLOR and installs the logger writing to standard output.
void init_logging();

// Installs a logger explicitly (tests): filter, colour flag and output stream.
// Replaces any earlier one; safe while other threads log.
void install(Filter filter, bool colour, std::FILE* out);

bool enabled(Level level, std::string_view target) noexcept;
// Formats the line and writes it in one piece; a failure is reported on standard error.
void write(Level level, std::string_view target, std::string_view message) noexcept;
// Reports an event that could not be formatted or written on standard error.
void report_dropped(std::string_view reason) noexcept;

// Formats one event line (without writing it); exposed for tests.
std::string format_line(Level level, std::string_view target, std::string_view message, bool colour);
std::string format_line(Level level, std::string_view target, std::string_view message, bool colour,
                        std::chrono::system_clock::time_point when);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) noexcept {
    if (!enabled(level, target)) return;
    try {
        write(level, target, fmt::format(format, std::forward<Args>(args)...));
    } catch (const std::exception& e) {
        report_dropped(e.what());
    } catch (...) {
        report_dropped("unknown error while formatting");
    }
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
