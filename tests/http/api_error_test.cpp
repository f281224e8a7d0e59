/*
 * Checks what becomes of an ApiError once it leaves the code that raised it. error_response turns
 * it into a status and a JSON body holding just an error key, while display_text and debug_text
 * keep the details for people to read. The remaining tests cover the fixed plain-text reply and
 * the company id that falls back to a default. The tests are mostly tables of input and exact
 * expected output, share no state and can run in any order.
 */
#include "http/api_error.hpp"
#include "http/error_reply.hpp"
#include "http/company.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane::http {
namespace {

// The body is compared as a whole, so any detail that slips into a reply fails the case.
struct ReplyCase {
    ApiError error;
    unsigned status;
    std::string body;
};

// Only validation and access errors pass their own text on as the key; the others get a fixed key,
// so ids, login reasons and database messages stay out of the reply. Storage errors are 500
// whatever their kind: a constraint failure does not become 409, nor a missing row 404.
TEST(ErrorResponse, StatusAndKeyOfEveryKind) {
    const ReplyCase cases[] = {
        {not_found("Invoice", "INV-1"), 404, R"({"error_key":"error.not_found"})"},
        {already_exists("Relation", "R1"), 409, R"({"error_key":"error.already_exists"})"},
        {validation_error("error.relation.name_required"), 400, R"({"error_key":"error.relation.name_required"})"},
        {validation_error(""), 400, R"({"error_key":""})"},
        {auth_failed("wrong password for admin"), 401, R"({"error_key":"error.auth_failed"})"},
        {access_denied("error.forbidden"), 403, R"({"error_key":"error.forbidden"})"},
        {rate_limited("login"), 429, R"({"error_key":"error.rate_limited"})"},
        {storage_error({storage::StorageError::Kind::constraint, "UNIQUE constraint failed: users.username", 2067}),
         500, R"({"error_key":"error.internal"})"},
        {storage_error({storage::StorageError::Kind::not_found, "no row", 0}), 500,
         R"({"error_key":"error.internal"})"},
        {import_error("line 3: bad amount"), 500, R"({"error_key":"error.internal"})"},
        {export_error("disk full"), 500, R"({"error_key":"error.internal"})"},
        {internal_error("encrypt"), 500, R"({"error_key":"error.internal"})"},
    };
    for (const auto& c : cases) {
        const auto reply = error_response(c.error);
        // The debug text tells which row failed, since several rows share the same status and
        // body.
        EXPECT_EQ(reply.result_int(), c.status) << debug_text(c.error);
        EXPECT_EQ(reply.body(), c.body) << debug_text(c.error);
        EXPECT_EQ(reply[http::field::content_type], "application/json");
    }
}

// Without escaping, a quote in the key would end the JSON string early and make the body invalid.
TEST(ErrorResponse, KeysAreWrittenAsJsonStrings) {
    EXPECT_EQ(error_response(access_denied("a\"b\\c")).body(), R"({"error_key":"a\"b\\c"})");
}

TEST(HttpErrorResponse, IsPlainText500) {
    const auto reply = http_error_response();
    EXPECT_EQ(reply.result_int(), 500u);
    EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body(), "failed to parse header value");
}

// Display text inserts values raw, as in 'R"1', while debug text quotes and escapes them. Of a
// storage error both show only the message, not the kind or code, and an internal error is
// displayed without a prefix.
TEST(ApiErrorText, DisplayAndDebugForms) {
    struct Case {
        ApiError error;
        std::string display, debug;
    };
    const Case cases[] = {
        {not_found("Invoice", "INV-1"), "Not found: Invoice with id 'INV-1'",
         R"(NotFound { entity: "Invoice", id: "INV-1" })"},
        {already_exists("Relation", "R\"1"), "Already exists: Relation with id 'R\"1'",
         R"(AlreadyExists { entity: "Relation", id: "R\"1" })"},
        {validation_error("error.x"), "Validation error: error.x", R"(Validation("error.x"))"},
        {auth_failed("no session"), "Authentication failed: no session", R"(AuthFailed("no session"))"},
        {access_denied("error.forbidden"), "Access denied: error.forbidden", R"(AccessDenied("error.forbidden"))"},
        {rate_limited("login"), "Too many requests: login", R"(RateLimited("login"))"},
        {storage_error({storage::StorageError::Kind::busy, "database is locked", 5}),
         "Storage error: database is locked", R"(Storage("database is locked"))"},
        {import_error("x"), "Import error: x", R"(Import("x"))"},
        {export_error("y"), "Export error: y", R"(Export("y"))"},
        {internal_error("encrypt"), "encrypt", R"(Internal("encrypt"))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_text(c.error), c.display);
        EXPECT_EQ(debug_text(c.error), c.debug);
    }
}

TEST(ApiErrorText, DebugEscapesQuotesBackslashesAndControlCharacters) {
    // The zero byte is added as a char because a C string would end there. The piece before "caf"
    // is closed first, as c, a and f are hex digits and would be read as part of the \x85 escape.
    const std::string text =
        std::string("a\"b\\c\nd\re\tf") + '\0' + "g\x01h\x7f" + "i\xC2\x85" + "caf\xC3\xA9 \xE2\x82\xAC" + "\xFF";
    EXPECT_EQ(debug_text(import_error(text)),
              "Import(\"a\\\"b\\\\c\\nd\\re\\tf\\0g\\u{1}h\\u{7f}i\\u{85}caf\xC3\xA9 \xE2\x82\xAC\xEF\xBF\xBD\")");
}

TEST(CompanyOrDefault, TrimsAndFallsBackToDefault) {
    struct Case {
        std::optional<std::string> company_id;
        std::string company;
    };
    // Trimming covers Unicode white space such as U+00A0, U+2003 and U+3000 at both ends. Inner
    // blanks and letter case are kept, so ACME and acme remain different companies.
    const Case cases[] = {
        {std::nullopt, "default"},
        {"", "default"},
        {"  \t\n", "default"},
        {"\xE3\x80\x80\xC2\xA0", "default"},  // Unicode white space only
        {"  acme ", "acme"},
        {"\xC2\xA0"
         "acme\xE2\x80\x83",
         "acme"},
        {"a b", "a b"},
        {"ACME", "ACME"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(company_or_default(c.company_id), c.company) << c.company_id.value_or("<none>");
}

}  // namespace
}  // namespace quorvane::http
