/*
 * Checks how settings arriving as text become a port, a byte bound, a switch, an address and file
 * paths. An unset variable is passed as std::nullopt, so the parsers are tested without touching
 * the environment; the last test alone sets a real variable and reads it through env. Bad text has
 * different outcomes: listen_port falls back to 8090 and single_user_mode stays off, while
 * reply_file_bound and bind_address return no value.
 */
#include "web/env_config.hpp"

#include <gtest/gtest.h>

namespace quorvane::web {
namespace {

TEST(ListenPort, AcceptsOnlyPlainDecimalWithOptionalPlus) {
    struct Case { std::optional<std::string> value; std::uint16_t port; };
    // "65536" is one past the 16-bit range and falls back rather than wrapping to 0, while "0"
    // itself is kept as a port. "0000080" falls back although its value would fit, unlike "0064"
    // in the reply file bound below.
    const Case cases[] = {
        {std::nullopt, 8090}, {"8081", 8081}, {"+18091", 18091}, {"0", 0}, {"65535", 65535},
        {"65536", 8090}, {"80a", 8090}, {"-1", 8090}, {" 1", 8090}, {"1 ", 8090}, {"", 8090}, {"+", 8090},
        {"++1", 8090}, {"0000080", 8090},
    };
    for (const auto& c : cases) EXPECT_EQ(listen_port(c.value), c.port) << c.value.value_or("<absent>");
}

// Whole MiB in decimal digits alone, up to a TiB; the start refuses anything else
// (start_settings_http_test.cpp).
TEST(ReplyFileBound, WholeMibInDigitsAloneUpToATebibyte) {
    struct Case { std::optional<std::string> value; std::optional<std::uint64_t> bytes; };
    // The default of 7 comes back as 7 bytes, not scaled, whereas given text is counted in MiB:
    // "64" gives 64 * 2^20 = 67108864. The top value, 1048576 MiB, is 2^40 bytes; the number of
    // twenty digits is 2^64, which must be refused and not wrap to 0.
    const Case cases[] = {
        {std::nullopt, 7}, {"0", 0}, {"64", 64u << 20}, {"0064", 64u << 20},
        {"1048576", std::uint64_t{1} << 40}, {"1048577", std::nullopt}, {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt}, {"+1", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"0x10", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<absent>"));
        const auto bound = reply_file_bound(c.value, 7);
        EXPECT_EQ(bound ? std::optional(*bound) : std::nullopt, c.bytes);
        // Reading *c.value is sound here because the absent case yields the default and never
        // reaches this branch.
        if (!bound) {
            EXPECT_EQ(bound.error(), "\"" + *c.value + "\" is not a whole number of MiB from 0 to 1048576");
        }
    }
}

// Case is ignored but spaces are not trimmed, so "true " leaves the mode off.
TEST(SingleUserMode, OnlyOneOrTrueInAnyCase) {
    for (const char* on : {"1", "true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(single_user_mode(std::string(on))) << on;
    for (const char* off : {"yes", "on", "2", "true ", " true", "", "0", "false"})
        EXPECT_FALSE(single_user_mode(std::string(off))) << off;
    EXPECT_FALSE(single_user_mode(std::nullopt));
}

// Unset means loopback only. IPv6 brackets belong to the printed form, where they part address
// from port, and are refused as input.
TEST(BindAddress, PlainIpAddressesOnly) {
    EXPECT_EQ(bind_address(std::nullopt)->to_string(), "127.0.0.1");
    EXPECT_EQ(address_text(*bind_address(std::string("0.0.0.0")), 8090), "0.0.0.0:8090");
    EXPECT_EQ(address_text(*bind_address(std::string("::1")), 8090), "[::1]:8090");
    for (const char* bad : {"localhost", "[::1]", "127.0.0.1:80", "", " 127.0.0.1", "256.1.1.1", "fe80::1%lo"})
        EXPECT_FALSE(bind_address(std::string(bad))) << bad;
}

TEST(DatabasePaths, DirectoryAndKeyFileFollowTheOpenedFile) {
    struct Case { std::string url; std::optional<std::string> dir; std::string key; };
    // A bare file name and an in-memory database have no directory, yet their key file still
    // resolves to the working directory.
    const Case cases[] = {
        {"sqlite:./data/quorvane.db", "./data", "./data/secret.key"},
        {"sqlite:data/x.db?mode=rwc", "data", "data/secret.key"},
        {"sqlite:quorvane.db", std::nullopt, "./secret.key"},
        {"sqlite::memory:", std::nullopt, "./secret.key"},
        {"sqlite:/tmp/q/a%20b.db", "/tmp/q", "/tmp/q/secret.key"},
    };
    for (const auto& c : cases) {
        auto dir = database_dir(c.url);
        EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.dir) << c.url;
        EXPECT_EQ(key_file_path(c.url).string(), c.key) << c.url;
    }
}

}  // namespace
}  // namespace quorvane::web

namespace quorvane::web {
namespace {

// A variable that is not well-formed UTF-8 counts as unset: overlong forms and
// encoded surrogates included, which a loose decoder lets through.
TEST(EnvironmentText, OnlyWellFormedUtf8IsRead) {
    struct Case {
        const char* value;
        bool read;
    };
    const Case cases[] = {
        {"plain", true},       {"caf\xC3\xA9", true},   {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false},
        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"a\xC3", false},     {"\xFF", false},
    };
    // Each pass overwrites the same variable, and it is removed after the loop so that later tests
    // in this process don't inherit it.
    for (const auto& c : cases) {
        ::setenv("QUORVANE_TEST_ENV_TEXT", c.value, 1);
        EXPECT_EQ(env("QUORVANE_TEST_ENV_TEXT").has_value(), c.read) << c.value;
    }
    ::unsetenv("QUORVANE_TEST_ENV_TEXT");
}

}  // namespace
}  // namespace quorvane::web
