#pragma once
// A test suite over one shared single-user server in which every test works in a
// company of its own (named after the test), so every counter starts at 1.
//
//   class RelationsTest : public CompanyTest {
//   protected:
//       RelationsTest() : CompanyTest("relations") {}
//   };
//   TEST_F(RelationsTest, X) { EXPECT_EQ(post(R"({"name":"A"})").status, 200); }
//
// The item helpers address `/api/v1/<collection>/<id>` in the test's company; a
// suite without a collection names its paths from /api/v1 on (`put("invoices/7", ...)`).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/test_server.hpp"

namespace quorvane::testing {

class CompanyTest : public ::testing::Test {
protected:
    explicit CompanyTest(std::string collection = "") : collection_(std::move(collection)) {}

    // One server for the whole suite, started before its first test.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // An API target in the test's company: "/api/v1/<path>?company_id=<company><query>".
    std::string at(const std::string& path, const std::string& query = "") const;

    // POST of a JSON body to the collection itself.
    HttpResult post(const std::string& body);
    // PUT of a JSON body, DELETE and GET of one item of the collection.
    HttpResult put(const std::string& id, const std::string& body);
    HttpResult del(const std::string& id);
    HttpResult get(const std::string& id, const std::string& query = "");

    static std::unique_ptr<TestServer> server_;
    std::string company_;

private:
    std::string item(const std::string& id) const;

    std::string collection_;
};

}  // namespace quorvane::testing
