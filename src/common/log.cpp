// Placeholder: replaced by the real filter and formatter.
#include "common/log.hpp"

namespace quorvane::log {
bool parse_filter(std::string_view, Filter& out) { out = {{{"", Level::info}}}; return true; }
void init_logging() {}
void install(Filter, bool, std::FILE*) {}
bool enabled(Level level, std::string_view) { return level >= Level::info; }
std::string format_line(Level, std::string_view target, std::string_view message, bool) {
    return fmt::format("{}: {}\n", target, message);
}
void write(Level level, std::string_view target, std::string_view message) {
    auto line = format_line(level, target, message, false);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
}  // namespace quorvane::log
