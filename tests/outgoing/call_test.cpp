// What outgoing calls may carry, and how the log shows their addresses and the
// texts peers send back.
#include "outgoing/call.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::outgoing {
namespace {

TEST(CredentialsMayTravel, OnlyOverHttpsOrToALoopbackHost) {
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://ledger.example/api", true},
        {"HTTPS://ledger.example", true},
        {"http://127.0.0.1:9/x", true},
        {"http://127.8.9.10", true},
        {"http://LOCALHOST:80", true},
        {"http://[::1]:8080/", true},
        {" http://127.0.0.1:9 ", true},
        {"http://ledger.example", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://[::2]/", false},
        {"http://192.0.2.1:9", false},
        {"ftp://127.0.0.1/", false},
        {"127.0.0.1:9", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(credentials_may_travel(c.url), c.allowed) << c.url;
}

TEST(UrlForLog, DropsUserInfoQueryAndFragmentAndEscapesControls) {
    EXPECT_EQ(url_for_log("https://user:pw@host:1/p/a?token=x#f"), "https://host:1/p/a");
    EXPECT_EQ(url_for_log("not an address\n"), "not an address\\x0a");
    // An @ after the first slash belongs to the path, so nothing is cut as user info.
    EXPECT_EQ(url_for_log("host:1/a@b"), "host:1/a@b");
}

TEST(BodyForLog, EscapesControlsReplacesBadBytesAndCutsAtTheLimit) {
    EXPECT_EQ(body_for_log("boom\r\nFAKE\x7f"), "boom\\x0d\\x0aFAKE\\x7f");
    // A byte that is not valid UTF-8 becomes U+FFFD, which takes three bytes.
    EXPECT_EQ(body_for_log("a\xff"), "a\xef\xbf\xbd");
    EXPECT_EQ(body_for_log(std::string(2000, 'x')), std::string(1024, 'x') + "...");
    // A cut never splits a character: "é" is two bytes, the limit falls inside it.
    EXPECT_EQ(body_for_log("ab\xc3\xa9", 3), "ab...");
}

TEST(StatusText, AddsTheStandardReasonPhrase) {
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(422), "422 Unprocessable Entity");
    // A code without a standard phrase stands alone, with no space after it.
    EXPECT_EQ(status_text(299), "299");
}

}  // namespace
}  // namespace quorvane::outgoing
