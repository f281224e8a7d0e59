/*
 * Pins down password hashing from three sides: the text hash_password writes, what verify_password
 * makes of a stored text, and the form of generated passwords and tokens. Verification has three
 * outcomes that the tests keep apart: true, false for a text that reads as a hash but does not
 * match or asks for something unsupported, and an error for text that does not have the PHC form.
 * The hashes for verify_password are mostly literals, so that reading stored texts is tested apart
 * from writing them.
 */
#include "auth/password.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace quorvane::auth {
namespace {

// Salt and hash are base64 without padding: 22 characters hold 16 bytes and 43 hold 32 bytes. The
// costs are spelled out, so changing a default in hash_password fails here.
const std::regex phc_form(R"(^\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43}$)");

TEST(HashPassword, WritesArgon2idPhcStringWithFixedCosts) {
    auto hash = hash_password("correct horse");
    ASSERT_TRUE(hash) << hash.error().message;
    // The parts add up to 97: 10 for "$argon2id$", 5 for "v=19$", 16 for "m=19456,t=2,p=1$", 22
    // for the salt, 1 for the dollar sign and 43 for the hash.
    EXPECT_EQ(hash->size(), 97u);
    EXPECT_TRUE(std::regex_match(*hash, phc_form)) << *hash;
}

TEST(HashPassword, FreshSaltEachTimeAndBothVerify) {
    auto a = hash_password("same password");
    auto b = hash_password("same password");
    // Both results are dereferenced below, which is only allowed when they hold a value.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    // The result holds a bool or an error, so comparing it with true fails on an error too.
    EXPECT_EQ(verify_password("same password", *a), true);
    EXPECT_EQ(verify_password("same password", *b), true);
}

TEST(HashPassword, TakesThePasswordExactlyAsGiven) {
    struct Case {
        std::string hashed, tried;
        bool matches;
    };
    // The two spellings of the accented e look the same on screen but differ in bytes: C3 A9 is
    // one code point, while 65 CC 81 is a plain e followed by a combining accent.
    const Case cases[] = {
        {" padded ", " padded ", true},
        {" padded ", "padded", false},
        {"", "", true},
        {"", " ", false},
        {"Wachtwoord", "wachtwoord", false},
        {"caf\xc3\xa9", "caf\xc3\xa9", true},
        {"caf\xc3\xa9", "cafe\xcc\x81", false},  // no normalisation
    };
    for (const auto& c : cases) {
        auto hash = hash_password(c.hashed);
        ASSERT_TRUE(hash);
        EXPECT_EQ(verify_password(c.tried, *hash), c.matches)
            << "hashed '" << c.hashed << "', tried '" << c.tried << "'";
    }
}

// Hashes written by the reference Argon2 implementation with other variants,
// versions and costs; the password of all of them is "correct horse".
TEST(VerifyPassword, AcceptsWhatTheStoredTextDescribes) {
    struct Case {
        const char* name;
        std::string stored;
        bool expected;
    };
    const std::string salt = "c2FsdHNhbHRzYWx0c2FsdA";
    // Several rows work in pairs that share a hash and differ in one parameter. The hash made for
    // version 19 matches without a version, the one for version 16 does not; the same hash matches
    // with its data and fails without it; adding a keyid changes nothing. Memory of 8 with p=2 is
    // refused because two lanes need at least 16.
    const Case cases[] = {
        {"argon2i, other costs",
         "$argon2i$v=19$m=4096,t=3,p=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8", true},
        {"argon2i, version 16", "$argon2i$v=16$m=4096,t=3,p=1$" + salt + "$0ARK1hrnuT6Dk0nmi/SzczTUNnQrD/5PbmiDZDWYUIc",
         true},
        {"argon2d, two lanes, 16-byte hash", "$argon2d$v=19$m=1024,t=1,p=2$" + salt + "$ONgef76/k+rvL4ZDTwX8YQ", true},
        {"argon2id, the default costs",
         "$argon2id$v=19$m=19456,t=2,p=1$" + salt + "$AdweBLwcflnNX2HVW8i1Mtu7frrn4Ki7h/rYSGuU7Is", true},
        {"absent version means 19", "$argon2i$m=4096,t=3,p=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8",
         true},
        {"absent version is not 16", "$argon2i$m=4096,t=3,p=1$" + salt + "$0ARK1hrnuT6Dk0nmi/SzczTUNnQrD/5PbmiDZDWYUIc",
         false},
        {"64-byte hash, 8-byte salt",
         "$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbHQ$MICu8B6WxbVJTnneRtCaemVOtL0A38SeXeyK1NZYFJY7/"
         "efEuRGiAPrdtnS2M0aHCTFJHM5d+9bLAyOtrG+mvQ",
         true},
        {"associated data",
         "$argon2id$v=19$m=64,t=1,p=1,data=Y3R4$" + salt + "$g6m0sqxOOohwpGBUafYdE3o4jocTffS2MM+Ujyg/X1g", true},
        {"associated data left out",
         "$argon2id$v=19$m=64,t=1,p=1$" + salt + "$g6m0sqxOOohwpGBUafYdE3o4jocTffS2MM+Ujyg/X1g", false},
        {"key id only names a key",
         "$argon2id$v=19$m=19456,t=2,p=1,keyid=a2V5$" + salt + "$AdweBLwcflnNX2HVW8i1Mtu7frrn4Ki7h/rYSGuU7Is", true},
        {"costs changed", "$argon2i$v=19$m=4096,t=2,p=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8",
         false},
        {"variant changed", "$argon2d$v=19$m=4096,t=3,p=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8",
         false},
        {"unknown algorithm", "$scrypt$v=19$m=4096,t=3,p=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8",
         false},
        {"unknown version", "$argon2i$v=18$m=4096,t=3,p=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8",
         false},
        {"unknown parameter",
         "$argon2i$v=19$m=4096,t=3,p=1,x=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8", false},
        {"memory below 8 per lane", "$argon2d$v=19$m=8,t=1,p=2$" + salt + "$ONgef76/k+rvL4ZDTwX8YQ", false},
        {"zero passes", "$argon2i$v=19$m=4096,t=0,p=1$" + salt + "$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8", false},
        {"stops after the parameters", "$argon2id$v=19$m=19456,t=2,p=1", false},
        {"salt without hash", "$argon2id$v=19$m=19456,t=2,p=1$" + salt, false},
    };
    for (const auto& c : cases) {
        auto result = verify_password("correct horse", c.stored);
        // Unknown algorithms, versions and parameters, and texts that stop early, must come back
        // as a plain false. An error here would fail the row even where false is expected.
        ASSERT_TRUE(result) << c.name << ": " << result.error().message;
        EXPECT_EQ(*result, c.expected) << c.name;
    }
}

TEST(VerifyPassword, WrongPasswordIsFalse) {
    // The same text as the first row of the table above, where "correct horse" is accepted, so
    // only the password can be the reason for false here.
    const std::string stored =
        "$argon2i$v=19$m=4096,t=3,p=1$c2FsdHNhbHRzYWx0c2FsdA$TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8";
    EXPECT_EQ(verify_password("correct horse ", stored), false);
    EXPECT_EQ(verify_password("Correct horse", stored), false);
    EXPECT_EQ(verify_password("", stored), false);
}

TEST(VerifyPassword, TextThatIsNoPhcStringIsAnError) {
    const std::string salt = "c2FsdHNhbHRzYWx0c2FsdA";
    const std::string hash = "TSWXQupParD7p4pi1ivxCVZCrQyRPRrHhlEd8pbeRw8";
    // Most rows are the valid argon2i text with one thing broken, such as a doubled m, a p without
    // a value, or padding after the hash. Too short counts as malformed as well: "abc" gives a
    // salt of 2 bytes and "c2hvcnQ" a hash of 5.
    const std::string cases[] = {
        "",
        "argon2i$v=19$m=4096,t=3,p=1$" + salt + "$" + hash,
        "$",
        "$Argon2i$v=19$m=4096,t=3,p=1$" + salt + "$" + hash,
        "$argon2i$v=x$m=4096,t=3,p=1$" + salt + "$" + hash,
        "$argon2i$v=19$m=4096,m=4096,t=3,p=1$" + salt + "$" + hash,
        "$argon2i$v=19$m=4096,t=3,p$" + salt + "$" + hash,
        "$argon2i$v=19$m=4096,t=3,p=1$" + salt + "!$" + hash,
        "$argon2i$v=19$m=4096,t=3,p=1$" + salt + "$" + hash + "=",
        "$argon2i$v=19$m=4096,t=3,p=1$abc$" + hash,
        "$argon2i$v=19$m=4096,t=3,p=1$" + salt + "$c2hvcnQ",
        "$argon2i$v=19$m=4096,t=3,p=1$" + salt + "$" + hash + "$more",
        "$argon2i$$m=4096,t=3,p=1$" + salt + "$" + hash,
    };
    for (const auto& stored : cases) {
        auto result = verify_password("correct horse", stored);
        // The message dereferences the result only when the assertion fails, which is when it
        // holds a value.
        ASSERT_FALSE(result) << "'" << stored << "' gave " << *result;
        EXPECT_TRUE(result.error().message.starts_with("parse hash: ")) << result.error().message;
    }
}

TEST(GeneratedSecrets, PasswordIs22Base64Characters) {
    // 16 bytes are 128 bits, while 22 base64 characters carry 132. The last character therefore
    // ends in four zero bits, which leaves the values 0, 16, 32 and 48: A, Q, g and w.
    const std::regex form("^[A-Za-z0-9+/]{21}[AQgw]$");
    std::string first = generate_password();
    for (int i = 0; i < 20; ++i) {
        auto p = generate_password();
        EXPECT_TRUE(std::regex_match(p, form)) << p;
    }
    // The loop tests only the form, which a constant would pass too; this comparison catches a
    // generator that repeats itself.
    EXPECT_NE(first, generate_password());
}

TEST(GeneratedSecrets, TokenIs64LowerCaseHexDigits) {
    // 64 hex digits stand for 32 bytes. Upper case is refused.
    const std::regex form("^[0-9a-f]{64}$");
    std::string first = generate_token_hex();
    for (int i = 0; i < 20; ++i) {
        auto t = generate_token_hex();
        EXPECT_TRUE(std::regex_match(t, form)) << t;
    }
    EXPECT_NE(first, generate_token_hex());
}

}  // namespace
}  // namespace quorvane::auth
