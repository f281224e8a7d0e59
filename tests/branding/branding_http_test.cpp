// Branding and the logo through the real server: the reply with its 35 members,
// what a save stores (credentials protected, blanks kept), who may change the
// endpoints and credentials, and the logo's content-type rules.
#include <gtest/gtest.h>

#include "http/app_state.hpp"
#include "auth/secret.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

constexpr auto saved = R"({"status":"saved"})";
constexpr auto forbidden = R"({"error_key":"error.forbidden"})";

// One server and its database serve the whole suite, so what a test stores is still there for the
// next. Tests keep apart by using company ids of their own; one that changes the default company
// has to put it back.
class BrandingTest : public ::testing::Test {
protected:
    // The default login is the administrator, who creates the clerk here once; the second account
    // is what the permission tests compare against.
    static void SetUpTestSuite() {
        server_ = new TestServer();
        const auto admin = server_->login();
        EXPECT_EQ(server_->post_json("/api/v1/users", R"({"username":"clerk","password":"password1"})", session(admin))
                      .status,
                  200);
    }
    static void TearDownTestSuite() { delete server_; }
    // Both sessions are opened anew for each test, while the accounts and the stored data carry
    // over.
    void SetUp() override {
        admin_ = server_->login();
        clerk_ = server_->login("clerk", "password1");
    }

    // The session decides the role a save runs under, and the query carries the company; without a
    // query the company comes from the body or is the default one.
    HttpResult save(const std::string& body, const std::string& sid, const std::string& query = "") {
        return server_->send_json(Method::put, "/api/v1/branding" + query, body, session(sid));
    }
    // Reads as the clerk, so the tests also show that the reply, with its has_ flags, is open to
    // an account that is not an administrator.
    nlohmann::json branding(const std::string& query = "") {
        return server_->get("/api/v1/branding" + query, session(clerk_)).json();
    }
    // The company's own stored text of a setting; "" when it has no row.
    std::string stored(const std::string& company, const std::string& key) {
        return server_->scalar("SELECT value FROM settings WHERE company_id = ?1 AND key = ?2", {company, key});
    }
    // Counts rows as text. This tells a setting stored as an empty text from one that has no row,
    // which the value alone cannot do.
    std::string settings_of(const std::string& company) {
        return server_->scalar("SELECT count(*) FROM settings WHERE company_id = ?1", {company});
    }
    // An empty type sends no content-type header at all, rather than a header with an empty value.
    HttpResult upload(const std::string& bytes, const std::string& type, const std::string& query = "") {
        Headers headers = session(clerk_);
        if (!type.empty()) headers.emplace_back("content-type", type);
        return server_->request(Method::post, "/api/v1/branding/logo" + query, bytes, headers);
    }
    HttpResult logo(const std::string& query = "") {
        return server_->get("/api/v1/branding/logo" + query, session(clerk_));
    }

    static TestServer* server_;
    std::string admin_;
    std::string clerk_;
};
TestServer* BrandingTest::server_ = nullptr;

TEST_F(BrandingTest, ReplyHasEveryMemberAndFallsBackToDefault) {
    // This company has no settings of its own: the port and one address come back with preset
    // values, while the names stay empty.
    const auto reply = branding("?company_id=nobody");
    EXPECT_EQ(reply.size(), 35u);
    EXPECT_EQ(reply.at("company_kvk"), "");
    EXPECT_EQ(reply.at("company_name"), "");
    EXPECT_EQ(reply.at("smtp_port"), "587");
    EXPECT_EQ(reply.at("nodl_url"), "http://127.0.0.1:8787");
    EXPECT_EQ(reply.at("enable_quotes"), "");
    EXPECT_EQ(reply.at("has_smtp_password"), false);
    EXPECT_EQ(reply.at("has_logo"), false);
    // The credentials are left out of the reply under their own names; a client learns from the
    // has_ flags whether one is set.
    for (const auto* hidden :
         {"smtp_password", "nodl_api_token", "ledger_api_token", "mollie_api_key", "stripe_api_key", "webhook_secret"})
        EXPECT_FALSE(reply.contains(hidden)) << hidden;
    // Two encoded blanks trim to nothing and select the default company. The name expected here is
    // the one that the other tests sharing this server have to leave behind.
    EXPECT_EQ(branding("?company_id=%20%20").at("company_name"), "Mijn bedrijf") << "blank id is default";
}

TEST_F(BrandingTest, ProtectedCredentialIsStoredEncryptedAndSurvivesTheKeyFile) {
    EXPECT_EQ(save(R"({"smtp_password":" s3cret "})", admin_, "?company_id=enc").body, saved);
    // Read straight from the table, since the reply does not give the credential back; the prefix
    // marks a protected value.
    const auto value = stored("enc", "smtp_password");
    EXPECT_TRUE(value.starts_with("enc:")) << value;
    EXPECT_EQ(auth::reveal_secret(server_->state().secret_key, value), " s3cret ") << "protected with its spaces";

    // A restart reads the same key file: that key opens the value too.
    auto key = auth::load_or_create_secret_key(server_->dir() / "secret.key", std::nullopt);
    // Loading must read the existing file and not make a new key, or the value stored a moment ago
    // would no longer open.
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(auth::reveal_secret(*key, value), " s3cret ");

    EXPECT_EQ(branding("?company_id=enc").at("has_smtp_password"), true);
    // Searches the whole body and not one member, so the plain text may not turn up under any
    // name.
    EXPECT_EQ(server_->get("/api/v1/branding?company_id=enc", session(clerk_)).body.find("s3cret"), std::string::npos);
}

TEST_F(BrandingTest, BlankCredentialsKeepTheStoredOneAndTokensAreProtectedToo) {
    ASSERT_EQ(save(R"({"nodl_api_token":"tok-1","webhook_secret":"whs"})", admin_, "?company_id=cred").body, saved);
    const auto token = stored("cred", "nodl_api_token");
    EXPECT_EQ(auth::reveal_secret(server_->state().secret_key, token), "tok-1");
    EXPECT_TRUE(token.starts_with("enc:"));

    // An empty and an all-blank credential both mean "keep what is stored", so a form can be sent
    // back without retyping it.
    ASSERT_EQ(save(R"({"nodl_api_token":"","webhook_secret":"   "})", admin_, "?company_id=cred").body, saved);
    // Compares the stored text itself, not the revealed one: the value in the row is exactly the
    // one from before the blank save.
    EXPECT_EQ(stored("cred", "nodl_api_token"), token);
    EXPECT_EQ(auth::reveal_secret(server_->state().secret_key, stored("cred", "webhook_secret")), "whs");
    const auto reply = branding("?company_id=cred");
    EXPECT_EQ(reply.at("has_nodl_api_token"), true);
    EXPECT_EQ(reply.at("has_webhook_secret"), true);
}

TEST_F(BrandingTest, EndpointsAndCredentialsNeedAnAdministrator) {
    // One body for each kind of guarded setting. The last mixes two members the clerk may change
    // with payment_return_url, which the clerk may not, and the whole save is refused for it.
    const std::vector<std::string> refused{
        R"({"smtp_password":"s3cret"})", R"({"smtp_host":"mail.evil"})",
        R"({"nodl_url":"http://x"})",    R"({"ledger_api_token":"t"})",
        R"({"webhook_url":"http://x"})", R"({"payment_provider":"mollie"})",
        R"({"stripe_api_key":"sk"})",    R"({"company_name":"Y","pdf_footer":"f","payment_return_url":"http://x"})",
    };
    for (const auto& body : refused) {
        const auto res = save(body, clerk_, "?company_id=guard");
        EXPECT_EQ(res.status, 403) << body;
        EXPECT_EQ(res.body, forbidden) << body;
    }
    // Zero rows also covers the mixed body: company_name and pdf_footer were not written before
    // the refusal.
    EXPECT_EQ(settings_of("guard"), "0") << "nothing of a refused save is stored";

    EXPECT_EQ(
        save(R"({"company_name":"X","pdf_footer":"voet","smtp_password":"  "})", clerk_, "?company_id=default").body,
        saved)
        << "blank credentials write nothing, so they need no administrator";
    EXPECT_EQ(branding().at("company_name"), "X");
    EXPECT_EQ(stored("default", "pdf_footer"), "voet");
    // Puts the default company's name back, because the server is shared and another test expects
    // "Mijn bedrijf" there.
    EXPECT_EQ(save(R"({"company_name":"Mijn bedrijf","pdf_footer":""})", clerk_).body, saved);

    EXPECT_EQ(save(R"({"company_kvk":"12345678"})", clerk_, "?company_id=kvk").body, saved)
        << "the KvK number is company data, no administrator needed";
    EXPECT_EQ(stored("kvk", "company_kvk"), "12345678");
    EXPECT_EQ(branding("?company_id=kvk").at("company_kvk"), "12345678");
}

TEST_F(BrandingTest, SaveTakesOnlyStringsAndTheRightCompany) {
    // Without a query the company comes from the body. The numeric port is passed over without an
    // error, and the text beside it is still stored.
    ASSERT_EQ(save(R"({"company_id":"body-co","smtp_port":587,"pdf_layout":"classic"})", admin_).body, saved);
    EXPECT_EQ(stored("body-co", "pdf_layout"), "classic");
    EXPECT_EQ(stored("body-co", "smtp_port"), "") << "a number is not taken";

    // With a company in both places the query wins, and the row of the body's company keeps its
    // earlier "classic".
    ASSERT_EQ(save(R"({"company_id":"body-co","pdf_layout":"query wins"})", admin_, "?company_id=query-co").body,
              saved);
    EXPECT_EQ(stored("query-co", "pdf_layout"), "query wins");
    EXPECT_EQ(stored("body-co", "pdf_layout"), "classic");

    // The id is trimmed before use, so " empty " writes under "empty"; the single row there is the
    // footer with its empty text.
    ASSERT_EQ(save(R"({"pdf_footer":""})", admin_, "?company_id=%20empty%20").body, saved);
    EXPECT_EQ(settings_of("empty"), "1");
    EXPECT_EQ(branding("?company_id=empty").at("pdf_footer"), "") << "an empty text is a value of its own";

    // Both bodies are valid JSON but not objects. They hold no members to take, so the save
    // succeeds and stores nothing.
    for (const auto* body : {R"(["pdf_layout","x"])", R"("pdf_layout")"}) {
        EXPECT_EQ(save(body, admin_, "?company_id=not-object").body, saved) << body;
    }
    EXPECT_EQ(settings_of("not-object"), "0");
    // Dividing by 100 accepts whichever 4xx status the parse failure gives.
    EXPECT_EQ(save("{", admin_).status / 100, 4) << "no JSON";
}

TEST_F(BrandingTest, CompanyNameIsTrimmedAndBlankNamesAreIgnored) {
    const auto admin = session(admin_);
    ASSERT_EQ(server_->post_json("/api/v1/companies", R"({"name":"Start"})", admin).status, 200);
    // The server chose the id, so it is looked up by name before the name is changed.
    const auto id = server_->scalar("SELECT id FROM companies WHERE name = 'Start'");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(save(R"({"company_name":"  Nieuw  "})", clerk_, "?company_id=" + id).body, saved);
    EXPECT_EQ(branding("?company_id=" + id).at("company_name"), "Nieuw");
    // Unlike pdf_footer, where an empty text is stored, a name that is blank after trimming leaves
    // the old one in place.
    EXPECT_EQ(save(R"({"company_name":" \t "})", clerk_, "?company_id=" + id).body, saved);
    EXPECT_EQ(branding("?company_id=" + id).at("company_name"), "Nieuw");
}

// Large logos one after another, each of another size and other bytes, are each
// stored and served byte for byte: nothing of an earlier body is left in a later
// one that reuses its memory.
TEST_F(BrandingTest, LargeLogosOneAfterAnotherAreStoredByteForByte) {
    // The bytes after the eight-byte PNG signature repeat every seven from the given start: 'a'
    // gives a to g over and over. Another start gives other bytes at the same place, so leftovers
    // of an earlier image would show.
    const auto image = [](std::size_t size, char fill) {
        std::string bytes("\x89PNG\r\n\x1a\n", 8);
        for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>(fill + i % 7);
        return bytes;
    };
    // The first is exactly 2 MiB, the largest size accepted. The next two shrink, so a longer body
    // comes before a shorter one, and the last grows again after the small one.
    const std::string logos[] = {image(2'097'152, 'a'), image(1'500'000, '\0'), image(70'000, 'p'),
                                 image(2'000'000, 'z')};
    for (const auto& bytes : logos) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(upload(bytes, "image/png", "?company_id=large").body, saved);
        const auto served = logo("?company_id=large");
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body.size(), bytes.size());
        // Compares inside EXPECT_TRUE, so that a failure prints the short message and not two
        // bodies of up to 2 MiB.
        EXPECT_TRUE(served.body == bytes) << "the stored logo differs from the one sent";
    }
}

TEST_F(BrandingTest, LogoRoundTripsWithItsBareType) {
    // The length is given because the bytes contain a zero; built from the bare literal, the
    // string would end there.
    const std::string image("\x89PNG\r\n\x1a\n\0\1binary", 15);
    EXPECT_EQ(logo("?company_id=pic").status, 404);
    // The parameter after the semicolon is accepted on upload but not kept: the logo is served as
    // plain image/png.
    EXPECT_EQ(upload(image, "image/png; x=y", "?company_id=pic").body, saved);
    auto served = logo("?company_id=pic");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.header("content-type"), "image/png");
    EXPECT_EQ(served.body, image);
    EXPECT_EQ(branding("?company_id=pic").at("has_logo"), true);

    // Blanks around the type are trimmed, and the second upload replaces the first instead of
    // adding a row, as the count below shows.
    EXPECT_EQ(upload("jpeg bytes", "  image/jpeg  ", "?company_id=pic").body, saved);
    served = logo("?company_id=pic");
    EXPECT_EQ(served.header("content-type"), "image/jpeg");
    EXPECT_EQ(served.body, "jpeg bytes");
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM company_assets WHERE company_id = 'pic'"), "1");

    const auto none = logo("?company_id=other");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, "");

    // Deleting is repeatable: the second call finds no logo and still answers "deleted".
    const auto remove = [&] {
        return server_->request(Method::delete_, "/api/v1/branding/logo?company_id=pic", "", session(clerk_));
    };
    EXPECT_EQ(remove().body, R"({"status":"deleted"})");
    EXPECT_EQ(remove().body, R"({"status":"deleted"})");
    EXPECT_EQ(logo("?company_id=pic").status, 404);
    EXPECT_EQ(branding("?company_id=pic").at("has_logo"), false);
}

TEST_F(BrandingTest, LogoUploadRefusesWrongTypesEmptyAndOversizedBodies) {
    // The order of the checks shows in the pair with empty bytes: text/plain is refused for its
    // type, and only image/png gets as far as the empty check. The type is matched in lower case,
    // so IMAGE/PNG is refused. 2,097,153 bytes is one more than the limit of 2 MiB and is answered
    // with 413 and plain text instead of an error key.
    const std::vector<std::tuple<std::string, std::string, int, std::string>> cases{
        {"png", "image/jpg", 400, R"({"error_key":"error.branding.logo_type"})"},
        {"png", "IMAGE/PNG", 400, R"({"error_key":"error.branding.logo_type"})"},
        {"png", "text/plain", 400, R"({"error_key":"error.branding.logo_type"})"},
        {"png", "", 400, R"({"error_key":"error.branding.logo_type"})"},
        {"", "text/plain", 400, R"({"error_key":"error.branding.logo_type"})"},
        {"", "image/png", 400, R"({"error_key":"error.branding.logo_empty"})"},
        {std::string(2'097'153, 'x'), "image/png", 413, "Failed to buffer the request body: length limit exceeded"},
    };
    for (const auto& [bytes, type, status, body] : cases) {
        const auto res = upload(bytes, type, "?company_id=refused");
        EXPECT_EQ(res.status, status) << type << " " << bytes.size();
        EXPECT_EQ(res.body, body) << type << " " << bytes.size();
    }
    EXPECT_EQ(server_->scalar("SELECT count(*) FROM company_assets WHERE company_id = 'refused'"), "0");

    // Comes after the count of stored rows, since this upload, at exactly 2,097,152 bytes, does
    // store one.
    EXPECT_EQ(upload(std::string(2'097'152, 'x'), "image/png", "?company_id=refused").body, saved) << "at the limit";
}

}  // namespace
}  // namespace quorvane::testing
