// A stored credential opened for use: plain and empty values as they stand, a
// protected one opened, and one that does not open refused with one WARN line
// that names the setting and the company but never the value.
#include "outgoing/credential.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace quorvane::outgoing {
namespace {

// The two keys differ so that text protected under one cannot be opened with the other. Both tests
// pass the first key to credential_for_use; the second one only prepares stored values that must
// be refused.
constexpr auth::SecretKey key{1, 2, 3};
constexpr auth::SecretKey other_key{9, 8, 7};

TEST(CredentialForUse, OpensWhatTheKeyOpensAndRefusesTheRest) {
    struct Case {
        std::string name;
        std::string stored;
        // No value here stands for a refusal, which is not the same as an empty credential: the
        // two rows expecting "" need a text that is present and empty.
        std::optional<std::string> used;
    };
    const std::vector<Case> cases = {
        {"plain", "pw", "pw"},
        {"empty", "", ""},
        {"protected under the key", auth::encrypt_secret(key, "pw").value(), "pw"},
        {"the empty text protected", auth::encrypt_secret(key, "").value(), ""},
        {"protected under another key", auth::encrypt_secret(other_key, "pw").value(), std::nullopt},
        {"the prefix alone", "enc:", std::nullopt},
        {"the prefix and no hex", "enc:zz", std::nullopt},
        {"the prefix in capitals is plain", "ENC:00", "ENC:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own capture, so that a warning from an earlier row cannot satisfy the
        // check of a later one.
        testing::LogCapture log;
        const auto used = credential_for_use(
            key, c.stored,
            {.log_target = "t", .company_id = "acme", .setting = "smtp_password", .consequence = "no e-mail sent"});
        EXPECT_EQ(used, c.used);
        const bool warned = log.text().find(
                                " WARN t: smtp_password of company acme cannot be revealed; no e-mail "
                                "sent\n") != std::string::npos;
        // Refusal and warning must go together: "pw" gives a value and no such line, "enc:zz"
        // gives the line and no value.
        EXPECT_EQ(warned, !c.used.has_value()) << log.text();
    }
}

TEST(CredentialForUse, TheWarningEscapesTheCompanyAndNamesNoValue) {
    testing::LogCapture log;
    const auto stored = auth::encrypt_secret(other_key, "s3cret").value();
    EXPECT_FALSE(credential_for_use(
        key, stored, {.log_target = "t", .company_id = "a\nb", .setting = "webhook_secret", .consequence = "none"}));
    const auto text = log.text();
    // The newline in "a\nb" is the single byte 0x0a and has to appear as the four characters \x0a;
    // written raw, it would split the entry over two lines.
    EXPECT_NE(text.find("webhook_secret of company a\\x0ab cannot be revealed; none\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(stored), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::outgoing
