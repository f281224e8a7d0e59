/*
 * Exercises the protection of stored secrets and the key behind it. encrypt_secret turns a text
 * into "enc:" and hex digits; decrypt_secret opens it or names the cause of failure, while
 * reveal_secret answers an empty text on failure and hands back values without the prefix
 * unchanged. The key comes from load_or_create_secret_key, which prefers a valid environment
 * value, then reads the key file, and creates that file when it is missing. A damaged key file is
 * an error and is never overwritten, since values protected with the old key could not be opened
 * with a new one.
 */
#include "auth/secret.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::auth {
namespace {

namespace fs = std::filesystem;

// The bytes 1 to 32 in order, so a swapped or dropped byte shows. key_a_hex spells the same key
// and has to change along with it.
const SecretKey key_a = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const SecretKey key_b = {};
const std::string key_a_hex = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";

// Uses EXPECT because ASSERT needs a function that returns void. After a failure the caller goes
// on with the fallback text, and its own expectations fail as well.
std::string protect(const SecretKey& key, std::string_view plaintext) {
    auto stored = encrypt_secret(key, plaintext);
    EXPECT_TRUE(stored) << stored.error().message;
    return stored.value_or("");
}

// ---- protect and reveal ----------------------------------------------------

TEST(ProtectedSecret, RoundTripsAndHasTheStoredForm) {
    const std::regex stored_form("^enc:[0-9a-f]*$");
    for (const std::string& plaintext :
         std::vector<std::string>{"", "smtp wachtwoord", "caf\xc3\xa9 \xe2\x82\xac", std::string(5000, 'x')}) {
        const auto stored = protect(key_a, plaintext);
        EXPECT_TRUE(std::regex_match(stored, stored_form)) << stored;
        // The fixed 60 characters are 4 for the prefix, 24 for a nonce of 12 bytes and 32 for a
        // tag of 16 bytes; each byte of the text adds two digits. "smtp wachtwoord" has 15 bytes,
        // so it is stored in 90 characters. Accented letters count by their UTF-8 bytes.
        EXPECT_EQ(stored.size(), 60 + 2 * plaintext.size());
        EXPECT_EQ(reveal_secret(key_a, stored), plaintext);
        // The fallback "?" is none of the plaintexts, so a failed decryption shows as a mismatch.
        EXPECT_EQ(decrypt_secret(key_a, stored.substr(4)).value_or("?"), plaintext) << "without the prefix";
    }
}

TEST(ProtectedSecret, FreshNonceEachTime) {
    const auto first = protect(key_a, "same");
    const auto second = protect(key_a, "same");
    EXPECT_NE(first, second);
    // Characters 4 to 27 are the nonce. Comparing them alone shows that the nonce itself changes,
    // not just the text after it.
    EXPECT_NE(first.substr(4, 24), second.substr(4, 24));
    EXPECT_EQ(reveal_secret(key_a, second), "same");
}

TEST(ProtectedSecret, AlteredValueOrOtherKeyRevealsEmpty) {
    const auto stored = protect(key_a, "api key");
    // One digit changed in the nonce, in the ciphertext and in the tag.
    for (const std::size_t at : {std::size_t{4}, std::size_t{4 + 24 + 3}, stored.size() - 1}) {
        auto altered = stored;
        // A '0' becomes '1' and any other digit becomes '0', so the value always changes and stays
        // valid hex. The failure then comes from the authentication and not from the parsing.
        altered[at] = altered[at] == '0' ? '1' : '0';
        EXPECT_EQ(reveal_secret(key_a, altered), "") << "digit " << at;
        EXPECT_EQ(decrypt_secret(key_a, altered).error().message, "decrypt");
    }
    EXPECT_EQ(reveal_secret(key_b, stored), "");
    // Two digits are one whole byte, so the hex still parses.
    EXPECT_EQ(reveal_secret(key_a, stored.substr(0, stored.size() - 2)), "") << "tag cut short";
}

TEST(ProtectedSecret, DecryptFailuresNameTheirCause) {
    struct Case {
        std::string value, message;
    };
    // The length is held against the nonce alone: 22 digits are 11 bytes and too short, while 24
    // digits are 12 bytes and get as far as the decryption, which fails. 56 digits are a nonce and
    // a tag around no ciphertext. The last row opens correctly, but its bytes are not UTF-8;
    // encrypting does not refuse them, opening does.
    const Case cases[] = {
        {"enc:", "decrypt: too short"},
        {"enc:abc", "decrypt: bad hex"},
        {"enc:zz", "decrypt: bad hex"},
        {"enc:" + std::string(22, 'a'), "decrypt: too short"},  // 11 bytes
        {"enc:" + std::string(24, 'a'), "decrypt"},             // a nonce and nothing else
        {"enc:" + std::string(56, 'a'), "decrypt"},
        {protect(key_a, "\xff\xfe"), "decrypt: utf8"},
    };
    for (const auto& c : cases) {
        auto opened = decrypt_secret(key_a, c.value);
        ASSERT_FALSE(opened) << c.value;
        EXPECT_EQ(opened.error().message, c.message) << c.value;
        EXPECT_EQ(reveal_secret(key_a, c.value), "") << c.value;
    }
}

// The prefix has to stand at the very start and in lower case. The rows built from a real
// protected value show that the hex behind it does not matter.
TEST(ProtectedSecret, PlainValuesPassThrough) {
    const auto stored = protect(key_a, "x");
    for (const std::string& plain :
         std::vector<std::string>{"", "e", "en", "enc", "plain password", "ENC:" + stored.substr(4),
                                  "Enc:" + stored.substr(4), " " + stored}) {
        EXPECT_EQ(reveal_secret(key_a, plain), plain);
    }
}

// ---- the key ----------------------------------------------------------------

std::string read_file(const fs::path& path) {
    // Binary mode keeps line ends and a byte order mark as they are, so the comparisons see the
    // exact bytes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Does not create the directory; a test has to do that first, or nothing is written and no error
// appears.
void write_file(const fs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

// Gives each test its own temporary directory. The key path lies in a "data" directory that SetUp
// leaves out on purpose, so that tests can see whether loading creates it.
class SecretKeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a string it may write to, and
        // root_ is taken from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "quorvane-secret-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        path_ = root_ / "data" / "secret.key";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Loads the key while capturing standard error.
    std::expected<SecretKey, std::string> load(const std::optional<std::string>& env = std::nullopt) {
        ::testing::internal::CaptureStderr();
        auto key = load_or_create_secret_key(path_, env);
        stderr_ = ::testing::internal::GetCapturedStderr();
        return key;
    }

    fs::path root_, path_;
    std::string stderr_;
};

TEST_F(SecretKeyFile, MissingFileIsCreatedOwnerOnlyAndReadBackAfterRestart) {
    const auto old_mask = ::umask(0);  // the mode must not depend on the umask
    auto first = load();
    ::umask(old_mask);
    ASSERT_TRUE(first) << first.error();

    const auto text = read_file(path_);
    EXPECT_TRUE(std::regex_match(text, std::regex("^[0-9a-f]{64}$"))) << text;
    // Owner read and write is mode 0600. With a mask of 0 the system removes no permission bits,
    // so the creating code must have asked for exactly these.
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(path_.parent_path()), fs::directory_iterator{}), 1)
        << "no temporary file left behind";
    EXPECT_EQ(stderr_, "");

    // Protecting a value with the first key and revealing it with the reloaded one shows that the
    // file holds the key that was in use, not just some valid key.
    const auto stored = protect(*first, "mollie key");
    auto again = load();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(read_file(path_), text);
    EXPECT_EQ(reveal_secret(*again, stored), "mollie key");
}

TEST_F(SecretKeyFile, ExistingKeyFileIsReadWithSurroundingWhiteSpace) {
    fs::create_directories(path_.parent_path());
    for (const std::string& content :
         std::vector<std::string>{key_a_hex, key_a_hex + "\n", "  " + key_a_hex + "\r\n",
                                  "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20"}) {
        write_file(path_, content);
        auto key = load();
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, key_a) << content;
        // The file stays as it was, white space and upper case included; reading does not rewrite
        // it.
        EXPECT_EQ(read_file(path_), content);
    }
}

TEST_F(SecretKeyFile, DamagedKeyFileStopsStartUpAndIsLeftAlone) {
    fs::create_directories(path_.parent_path());
    // One digit short, two digits too many, and foreign bytes in front. A byte order mark does not
    // count as white space.
    for (const std::string& content :
         std::vector<std::string>{std::string("garbage"), std::string(""), key_a_hex.substr(1), key_a_hex + "00",
                                  "\xEF\xBB\xBF" + key_a_hex, "\xff" + key_a_hex}) {
        write_file(path_, content);
        auto key = load();
        ASSERT_FALSE(key) << "content '" << content << "'";
        EXPECT_NE(key.error().find(path_.string()), std::string::npos) << key.error();
        EXPECT_EQ(read_file(path_), content);
    }
}

TEST_F(SecretKeyFile, UnreadableOrUnwritableKeyFileStopsStartUp) {
    // Opening a directory as the key file fails in a way that is not "missing", so no new key may
    // be made.
    fs::create_directories(path_);  // a directory where the file should be
    auto unreadable = load();
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().starts_with("kon keyfile niet lezen (" + path_.string() + "): "))
        << unreadable.error();

    fs::remove_all(root_ / "data");
    // A plain file named "data" makes it impossible to create the directory above the key, so the
    // failure is now in writing.
    write_file(root_ / "data", "a file where the directory should be");
    auto unwritable = load();
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().starts_with("kon keyfile niet schrijven (" + path_.string() + "): "))
        << unwritable.error();
    EXPECT_EQ(stderr_, "") << "the caller reports it";
}

TEST_F(SecretKeyFile, ValidEnvironmentKeyWinsAndLeavesTheFileAlone) {
    for (const std::string& env :
         std::vector<std::string>{key_a_hex, key_a_hex + "\n", " " + key_a_hex + " ",
                                  "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20"}) {
        auto key = load(env);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, key_a) << env;
        EXPECT_EQ(stderr_, "");
        // With a valid environment key not even the directory is created.
        EXPECT_FALSE(fs::exists(path_.parent_path()));
    }
}

TEST_F(SecretKeyFile, InvalidEnvironmentKeyIsReportedAndTheFileIsUsed) {
    fs::create_directories(path_.parent_path());
    write_file(path_, key_a_hex);
    // Here an invalid value falls back to the file, unlike a damaged key file, which stops the
    // start. The rows cover wrong lengths and a 64-character value ending in "g", which is no hex
    // digit.
    for (const std::string& env : std::vector<std::string>{std::string("abc"), key_a_hex.substr(1), key_a_hex + "00",
                                                           key_a_hex.substr(0, 63) + "g", std::string("")}) {
        auto key = load(env);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, key_a) << env;
        // The whole of standard error is compared, so the warning must appear once and must not
        // repeat the rejected value.
        EXPECT_EQ(stderr_,
                  "[quorvane-auth] QUORVANE_SECRET is gezet maar geen 64 hex-tekens; keyfile wordt gebruikt\n");
    }
}

}  // namespace
}  // namespace quorvane::auth
