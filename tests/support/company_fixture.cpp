/*
 * Builds request targets in the running test's company and sends them to the one server that the
 * suite's tests share.
 */
#include "support/company_fixture.hpp"

#include <fmt/format.h>

namespace quorvane::testing {

// One pointer serves every derived suite, so it holds a server only between a suite's set-up and
// its tear-down.
std::unique_ptr<TestServer> CompanyTest::server_;

void CompanyTest::SetUpTestSuite() {
    server_ = std::make_unique<TestServer>([](web::StartupConfig& c) { c.single_user = true; });
}

void CompanyTest::TearDownTestSuite() { server_.reset(); }

void CompanyTest::SetUp() { company_ = ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

std::string CompanyTest::at(const std::string& path, const std::string& query) const {
    // `query` follows the company directly and must bring its own "&": in test X,
    // at("relations/7", "&x=1") gives "/api/v1/relations/7?company_id=X&x=1".
    return fmt::format("/api/v1/{}?company_id={}{}", path, company_, query);
}

std::string CompanyTest::item(const std::string& id) const { return collection_.empty() ? id : collection_ + "/" + id; }

HttpResult CompanyTest::post(const std::string& body) { return server_->post_json(at(collection_), body); }

HttpResult CompanyTest::put(const std::string& id, const std::string& body) {
    return server_->send_json(Method::put, at(item(id)), body);
}

HttpResult CompanyTest::del(const std::string& id) { return server_->request(Method::delete_, at(item(id))); }

HttpResult CompanyTest::get(const std::string& id, const std::string& query) {
    return server_->get(at(item(id), query));
}

}  // namespace quorvane::testing
