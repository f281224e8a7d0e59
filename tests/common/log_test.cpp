/*
 * Tests logging from the filter text to the written line. The first tests parse filters and ask
 * them about a level and target, the next ones format lines at a fixed time, and the last ones
 * install a logger that writes to a temporary file and read that file back. The installed logger
 * is state shared by the whole process, so tests that install one end by installing an empty
 * filter on stdout.
 */
#include "common/log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace quorvane::log {
namespace {

using namespace std::chrono;

// One question to a filter: whether an event of this level and target is let through.
struct Event {
    Level level;
    std::string_view target;
    bool written;
};

struct FilterCase {
    const char* name;
    const char* text;
    std::vector<Event> events;
};

// Each FilterCase becomes a test of its own, named by the generator at the end of the
// instantiation.
class FilterRules : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterRules, WritesExactlyTheEventsTheMostSpecificDirectiveLetsThrough) {
    const auto& c = GetParam();
    const auto filter = parse_filter(c.text);
    // Fatal, since the loop below dereferences the filter.
    ASSERT_TRUE(filter.has_value());
    for (const auto& e : c.events)
        EXPECT_EQ(filter->allows(e.level, e.target), e.written)
            << "level " << static_cast<int>(e.level) << " target " << e.target;
}

// Among directives whose target is a plain text prefix of the event's target, the longest decides,
// and a level alone ranks below them all. With "quorvane_api=trace,quorvane=error", a trace event
// of quorvane_api::ledger matches both and passes by the longer one, while a warn event of
// quorvane_storage_sqlite matches only the second and is dropped. An event that no directive
// matches is not written.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterRules,
    ::testing::Values(
        FilterCase{"default_info", "info",
                   {{Level::info, "quorvane", true}, {Level::error, "hyper", true},
                    {Level::debug, "quorvane", false}, {Level::trace, "quorvane", false}}},
        FilterCase{"target_prefix_only",
                   "quorvane=debug",
                   {{Level::debug, "quorvane", true}, {Level::debug, "quorvane_api::scheduler", true},
                    {Level::debug, "quorvane_storage_sqlite", true}, {Level::trace, "quorvane", false},
                    {Level::error, "sql_pool", false}}},
        FilterCase{"level_with_target_off",
                   "debug,quorvane_storage_sqlite=off",
                   {{Level::debug, "quorvane", true}, {Level::debug, "http_server", true},
                    {Level::error, "quorvane_storage_sqlite", false}, {Level::trace, "quorvane", false}}},
        FilterCase{"longest_target_wins_in_any_order",
                   "quorvane_api=trace,quorvane=error",
                   {{Level::trace, "quorvane_api::ledger", true}, {Level::warn, "quorvane", false},
                    {Level::warn, "quorvane_storage_sqlite", false}, {Level::error, "quorvane", true}}},
        FilterCase{"target_beats_level_alone",
                   "trace,quorvane=warn",
                   {{Level::info, "quorvane", false}, {Level::warn, "quorvane", true}, {Level::trace, "other", true}}},
        FilterCase{"plain_text_prefix_not_path_segment",
                   "quorvane_api::sched=debug",
                   {{Level::debug, "quorvane_api::scheduler", true}, {Level::error, "quorvane_api::webhooks", false}}},
        FilterCase{"empty_items_and_blanks_skipped",
                   ",, debug ,,",
                   {{Level::debug, "anything", true}, {Level::trace, "anything", false}}},
        FilterCase{"off_silences_everything", "off", {{Level::error, "quorvane", false}}},
        FilterCase{"no_directives_writes_nothing", "", {{Level::error, "quorvane", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A single malformed item fails the whole text, even beside a good one, as in
// "debug,quorvane=loud".
TEST(ParseFilter, RejectsMalformedDirectives) {
    for (const char* text : {"verbose", "debug,quorvane=loud", "=debug", "quorvane=", "quorvane=debug=x",
                             "quorvane debug"})
        EXPECT_FALSE(parse_filter(text).has_value()) << text;
}

TEST(FilterFromEnv, FallsBackToInfoUnlessTheWholeValueIsGood) {
    struct Case {
        const char* value;
        bool info_written;
        bool debug_written;
    };
    // An unset or bad value gives info, but an empty one is valid and lets nothing through. The
    // literal "\xff\xfe" is split from "debug" because a hex escape would otherwise swallow the
    // letters "deb" as further digits.
    const Case cases[] = {
        {nullptr, true, false},                        // absent
        {"debug,quorvane=bogus", true, false},         // one bad directive discards the rest
        {"quorvane=\xff\xfe" "debug", true, false},    // not UTF-8
        {"", false, false},                            // set but empty: nothing at all
        {"debug", true, true},
    };
    for (const auto& c : cases) {
        const auto filter = filter_from_env(c.value);
        const std::string shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(filter.allows(Level::info, "quorvane"), c.info_written) << shown;
        EXPECT_EQ(filter.allows(Level::debug, "quorvane"), c.debug_written) << shown;
    }
}

// The value itself has no meaning: "0" turns colour off just as "1" does.
TEST(ColourFromEnv, OnlyANonEmptyUtf8NoColorTurnsColourOff) {
    EXPECT_TRUE(colour_from_env(nullptr));
    EXPECT_TRUE(colour_from_env(""));
    EXPECT_TRUE(colour_from_env("\xc3\x28"));  // invalid UTF-8 leaves colour on
    EXPECT_FALSE(colour_from_env("1"));
    EXPECT_FALSE(colour_from_env("0"));
}

TEST(FilterMostDetailed, IsTheLowestLevelOfAnyDirective) {
    // Targets play no part here: trace from quorvane_api wins over the general warn. With nothing
    // but off, or no directive at all, the result is off.
    EXPECT_EQ(parse_filter("warn,quorvane_api=trace,x=off")->most_detailed(), Level::trace);
    EXPECT_EQ(parse_filter("quorvane=off")->most_detailed(), Level::off);
    EXPECT_EQ(parse_filter("")->most_detailed(), Level::off);
}

// ---- line format ----------------------------------------------------------------------------

const auto example_time = sys_days{year{2025} / March / 1} + 9h + 5min + 7s + 42us;

TEST(FormatLine, PlainLineHasTimestampPaddedLevelTargetAndMessage) {
    EXPECT_EQ(format_line(Level::info, "quorvane", "Quorvane 0.2.0 start", false, example_time),
              "2025-03-01T09:05:07.000042Z  INFO quorvane: Quorvane 0.2.0 start\n");
    // A line break inside the message is written as it stands, without a new prefix on the second
    // line.
    EXPECT_EQ(format_line(Level::error, "quorvane_storage_sqlite", "a\n  statement: b", false, example_time),
              "2025-03-01T09:05:07.000042Z ERROR quorvane_storage_sqlite: a\n  statement: b\n");
}

TEST(FormatLine, LevelIsRightAlignedInFiveCharacters) {
    const std::pair<Level, std::string> cases[] = {
        {Level::trace, "TRACE"}, {Level::debug, "DEBUG"}, {Level::info, " INFO"},
        {Level::warn, " WARN"},  {Level::error, "ERROR"},
    };
    // The timestamp takes 27 characters, so the 7 from index 27 are a space, the five-character
    // level and another space.
    for (const auto& [level, text] : cases)
        EXPECT_EQ(format_line(level, "t", "m", false, example_time).substr(27, 7), " " + text + " ");
}

TEST(FormatLine, CurrentTimeIsUtcWithSixFractionDigits) {
    // No time is passed here, so the current one is used and only its shape can be checked.
    const std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z  INFO quorvane: hi\n)");
    EXPECT_TRUE(std::regex_match(format_line(Level::info, "quorvane", "hi", false), line));
}

TEST(FormatLine, ColourAddsOnlyEscapeCodes) {
    const auto plain = format_line(Level::warn, "quorvane", "msg", false, example_time);
    const auto coloured = format_line(Level::warn, "quorvane", "msg", true, example_time);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
    // Removing the escape codes must give back the plain line exactly, so colour may not change
    // padding or text.
    EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), ""), plain);
}

// ---- installed logger -----------------------------------------------------------------------

class InstalledLogger : public ::testing::Test {
protected:
    void SetUp() override { out_ = std::tmpfile(); ASSERT_NE(out_, nullptr); }
    void TearDown() override {
        // Has to come before fclose: the logger would otherwise keep a pointer to a closed stream.
        install(Filter{}, false, stdout);  // nothing written, and no dangling stream
        std::fclose(out_);
    }
    // Returns all that was logged so far. The flush and the rewind are both needed, as a C stream
    // must be repositioned between writing and reading.
    std::string written() {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        char buffer[4096];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, out_)) text.append(buffer, n);
        return text;
    }
    std::FILE* out_ = nullptr;
};

TEST_F(InstalledLogger, WritesOnlyEventsTheFilterLetsThrough) {
    install(*parse_filter("quorvane=debug"), false, out_);
    // Passes because "quorvane" is a prefix of its target. The next event is too detailed, and
    // http_server matches no directive.
    debug("quorvane_api::ledger", "count={}", 5);
    trace("quorvane", "too detailed");
    error("http_server", "accept error: {}", "reset");
    const auto text = written();
    // The line starts with the current time, so only its end is compared; the count of one line
    // break shows that the other two events left nothing.
    EXPECT_TRUE(text.ends_with(" DEBUG quorvane_api::ledger: count=5\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(InstalledLogger, NoColourMeansNoEscapeCodes) {
    // colour_from_env("1") is false, so this joins the environment rule to the logger's output.
    install(*parse_filter("info"), colour_from_env("1"), out_);
    info("quorvane", "Quorvane {} start", "0.2.0");
    const auto text = written();
    EXPECT_TRUE(text.ends_with("  INFO quorvane: Quorvane 0.2.0 start\n")) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST_F(InstalledLogger, LinesFromManyThreadsNeverInterleave) {
    install(*parse_filter("info"), true, out_);
    constexpr int threads = 4, per_thread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            // The 200 trailing characters make each line long, which gives torn or mixed writes a
            // better chance to show.
            for (int i = 0; i < per_thread; ++i) info("quorvane", "thread {} event {} {}", t, i, std::string(200, 'x'));
        });
    for (auto& w : workers) w.join();

    // Dim timestamp, green level and dim target, each closed by its own reset. The timestamp part
    // admits no escape character, so it cannot run across a second prefix.
    const std::regex line("\x1b\\[2m[^\x1b]+Z\x1b\\[0m \x1b\\[32m INFO\x1b\\[0m \x1b\\[2mquorvane:\x1b\\[0m "
                          "thread \\d event \\d+ x{200}");
    const auto text = written();
    std::size_t lines = 0, start = 0;
    // Cuts the text at each line break; start ends up just past the last one.
    for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
        ++lines;
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line)) << text.substr(start, end - start);
    }
    // 4 threads times 300 events make 1200 lines, so none is lost or doubled.
    EXPECT_EQ(lines, std::size_t{threads * per_thread});
    // Nothing may follow the last line break, such as a half-written line.
    EXPECT_EQ(start, text.size());
}

TEST(Enabled, OffEventsAndAnEmptyFilterWriteNothing) {
    install(*parse_filter("trace"), false, stdout);
    // Off is a filter setting and not a level for events, so even the most open filter refuses it.
    EXPECT_FALSE(enabled(Level::off, "quorvane"));
    EXPECT_TRUE(enabled(Level::trace, "quorvane"));
    install(Filter{}, false, stdout);
    EXPECT_FALSE(enabled(Level::error, "quorvane"));
}

}  // namespace
}  // namespace quorvane::log
