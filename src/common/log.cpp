/*
 * Turns events into single text lines on an installed stream, filtered by level and target.
 * install() publishes a filter, colour flag and stream together; enabled() and write() then reach
 * them through an atomic pointer without taking the install lock. Environment text passes through
 * filter_from_env() and parse_filter() on its way there. Before the first install nothing is
 * enabled and write() returns without output. Formatting and write errors end in report_dropped()
 * on standard error.
 */
#include "common/log.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <forward_list>
#include <mutex>

#include "common/utf8.hpp"

namespace quorvane::log {
namespace {

// ---- filter -------------------------------------------------------------------------------

std::optional<Level> parse_level(std::string_view text) {
    static constexpr std::pair<std::string_view, Level> names[] = {
        {"trace", Level::trace}, {"debug", Level::debug}, {"info", Level::info},
        {"warn", Level::warn},   {"error", Level::error}, {"off", Level::off},
    };
    // The match is exact and case-sensitive: "INFO" is no level and so makes the whole filter
    // unparseable.
    for (const auto& [name, level] : names)
        if (text == name) return level;
    return std::nullopt;
}

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<Directive> parse_directive(std::string_view item) {
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) {
        auto level = parse_level(item);
        if (!level) return std::nullopt;
        return Directive{"", *level};
    }
    // The first "=" splits the item, and blanks beside it are not trimmed: "db=warn" parses, but
    // "db = warn" fails because " warn" is no level name.
    const auto target = item.substr(0, eq);
    auto level = parse_level(item.substr(eq + 1));
    if (target.empty() || !level) return std::nullopt;
    return Directive{std::string(target), *level};
}

// ---- line ---------------------------------------------------------------------------------

std::string_view level_name(Level level) {
    // Names are padded to five characters so that the targets line up.
    switch (level) {
        case Level::trace: return "TRACE";
        case Level::debug: return "DEBUG";
        case Level::info: return " INFO";
        case Level::warn: return " WARN";
        case Level::error: return "ERROR";
        case Level::off: break;
    }
    return "  OFF";
}

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::trace: return "\x1b[35m";  // magenta
        case Level::debug: return "\x1b[34m";  // blue
        case Level::info: return "\x1b[32m";   // green
        case Level::warn: return "\x1b[33m";   // yellow
        case Level::error: return "\x1b[31m";  // red
        case Level::off: break;
    }
    return "";
}

constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view reset = "\x1b[0m";

std::string format_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the fraction within 0 to 999999 even before 1970:
    // -0.25 s becomes second -1 plus 750000 microseconds.
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto micros = duration_cast<microseconds>(when - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm tm{};
    // Fills a local tm, where gmtime would share one static buffer between threads.
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

// ---- the installed logger -----------------------------------------------------------------

struct Logger {
    Filter filter;
    bool colour;
    std::FILE* out;
};

// Process-wide: set by install(), read lock-free by every logging thread. Replaced loggers are
// kept alive (installs are rare: once in the server, a few times in tests), so a thread that
// still holds an older pointer never reads freed memory. Never destroyed, so threads may log
// during static destruction.
struct Installed {
    std::mutex install_mutex;
    // A list, because push_front never moves existing nodes and the published pointers into them
    // stay valid.
    std::forward_list<Logger> loggers;
    std::atomic<const Logger*> current{nullptr};
    // A quick lower bound that lets enabled() refuse most detailed events without walking the
    // directives.
    std::atomic<Level> most_detailed{Level::off};
};

Installed& installed() {
    static Installed& state = *new Installed;
    return state;
}

bool write_all(std::FILE* out, std::string_view line) {
    // Holds the stream's lock over both the write and the flush, so lines from other threads
    // cannot land in between. The lock is recursive, so the stdio calls inside may take it again.
    flockfile(out);
    const bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fflush(out) == 0;
    funlockfile(out);
    return ok;
}

}  // namespace

bool Filter::allows(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& directive : directives) {
        // A plain text prefix, not a dotted path: "net" also matches "network".
        if (!target.starts_with(directive.target)) continue;
        // With "info,db=warn,db.pool=debug", the target "db.pool.x" matches all three and debug
        // decides, while "db.query" falls to warn and its info events are refused.
        if (!best || directive.target.size() >= best->target.size()) best = &directive;
    }
    // Level::off is the highest number, so without its own checks an event of that level would
    // pass each threshold.
    return best && level != Level::off && best->level != Level::off && level >= best->level;
}

Level Filter::most_detailed() const {
    Level most = Level::off;
    for (const auto& directive : directives)
        if (directive.level < most) most = directive.level;
    return most;
}

std::optional<Filter> parse_filter(std::string_view text) {
    Filter filter;
    while (true) {
        // Without a further comma the position is npos, so substr takes the whole rest and the
        // loop returns after this item. Empty text therefore gives a filter without directives,
        // which allows nothing.
        const auto comma = text.find(',');
        const auto item = trim_blanks(text.substr(0, comma));
        if (!item.empty()) {
            auto directive = parse_directive(item);
            if (!directive) return std::nullopt;
            filter.directives.push_back(std::move(*directive));
        }
        if (comma == std::string_view::npos) return filter;
        text.remove_prefix(comma + 1);
    }
}

Filter filter_from_env(const char* quorvane_log) {
    const Filter fallback{{{"", Level::info}}};
    // The null check has to come first, since a null pointer cannot be turned into a string view.
    if (quorvane_log == nullptr || !is_valid_utf8(quorvane_log)) return fallback;
    return parse_filter(quorvane_log).value_or(fallback);
}

bool colour_from_env(const char* no_color) {
    return no_color == nullptr || *no_color == '\0' || !is_valid_utf8(no_color);
}

void init_logging() {
    install(filter_from_env(std::getenv("QUORVANE_LOG")), colour_from_env(std::getenv("NO_COLOR")), stdout);
}

void install(Filter filter, bool colour, std::FILE* out) {
    auto& state = installed();
    const std::lock_guard lock(state.install_mutex);
    // Worked out before the filter is moved into the logger below.
    const Level most = filter.most_detailed();
    state.loggers.push_front(Logger{std::move(filter), colour, out});
    // The release store pairs with the acquire loads in enabled() and write(): a thread that sees
    // the pointer also sees the finished Logger.
    state.current.store(&state.loggers.front(), std::memory_order_release);
    state.most_detailed.store(most, std::memory_order_relaxed);
}

bool enabled(Level level, std::string_view target) noexcept {
    auto& state = installed();
    // Relaxed is enough, as this number guards no other data; events that pass are still judged by
    // the logger's own filter.
    if (level < state.most_detailed.load(std::memory_order_relaxed)) return false;
    const Logger* logger = state.current.load(std::memory_order_acquire);
    return logger && logger->filter.allows(level, target);
}

void write(Level level, std::string_view target, std::string_view message) noexcept {
    // The filter is not consulted here: a direct caller that wants filtering must ask enabled()
    // first, as emit() does.
    const Logger* logger = installed().current.load(std::memory_order_acquire);
    if (!logger || level == Level::off) return;
    try {
        const auto line = format_line(level, target, message, logger->colour);
        if (!write_all(logger->out, line)) report_dropped(std::strerror(errno));
    } catch (const std::exception& e) {
        report_dropped(e.what());
    }
}

void report_dropped(std::string_view reason) noexcept {
    // The explicit length is needed because a string_view need not end in a NUL.
    std::fprintf(stderr, "log event dropped: %.*s\n", static_cast<int>(reason.size()), reason.data());
}

std::string format_line(Level level, std::string_view target, std::string_view message, bool colour) {
    return format_line(level, target, message, colour, std::chrono::system_clock::now());
}

std::string format_line(Level level, std::string_view target, std::string_view message, bool colour,
                        std::chrono::system_clock::time_point when) {
    const auto stamp = format_timestamp(when);
    if (!colour) return fmt::format("{} {} {}: {}\n", stamp, level_name(level), target, message);
    // Arguments are numbered so that dim (0) and reset (1) can be reused around the stamp, level
    // and target.
    return fmt::format("{0}{2}{1} {3}{4}{1} {0}{5}:{1} {6}\n", dim, reset, stamp, level_colour(level),
                       level_name(level), target, message);
}

}  // namespace quorvane::log
