// The integration key check's memory of keys it accepted, through the real
// server: a key text accepted once costs no second Argon2id run, and nothing
// else about the check changes. The Argon2 runs are read from the server's own
// count (state().api_keys), never timed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/app_state.hpp"
#include "support/case_names.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

constexpr auto key_refused = R"({"error_key":"error.integration.unauthorized"})";

// What a step of a case does, with the case's two keys A (company "<case>-a")
// and B (company "<case>-b").
enum class Act {
    push_a,          // a relation pushed with key A: lands in A's company
    push_b,          // the same with key B
    wrong_secret_a,  // key A's id with another secret
    revoke_a,        // DELETE /api/v1/api-keys/:id of key A
    revoke_a_row,    // key A's row marked revoked in the table, past the routes
};

struct Step {
    Act act;
    int status;
    // Argon2 runs since the case began, after this step.
    int hash_runs;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

class RememberedKeys : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite() { delete server_; }

    struct Key {
        std::string company;
        std::string id;
        std::string token;
    };

    Key add(const std::string& company) {
        const auto res =
            server_->post_json("/api/v1/api-keys", nlohmann::json{{"name", "till"}, {"company_id", company}}.dump(),
                               session(server_->login()));
        EXPECT_EQ(res.status, 200) << res.body;
        const auto body = res.json();
        return {company, body.at("id").get<std::string>(), body.at("token").get<std::string>()};
    }

    // Pushes a relation of a name of its own and checks which company it went to.
    int push(const Key& key, const std::string& token) {
        const std::string name = fmt::format("{}-{}", GetParam().name, ++pushed_);
        const auto res = server_->post_json("/api/v1/integration/relations",
                                            nlohmann::json{{"external_ref", name}, {"name", name}}.dump(),
                                            {{"authorization", "Bearer " + token}});
        if (res.status == 401) {
            EXPECT_EQ(res.body, key_refused);
        }
        if (res.status == 200) {
            EXPECT_EQ(server_->scalar("SELECT company_id FROM relations WHERE name = ?1", {name}), key.company)
                << "a key answers for its own company only";
        }
        return res.status;
    }

    int run(Act act, const Key& a, const Key& b) {
        switch (act) {
            case Act::push_a:
                return push(a, a.token);
            case Act::push_b:
                return push(b, b.token);
            case Act::wrong_secret_a: {
                std::string wrong = a.token;
                wrong.back() = wrong.back() == '0' ? '1' : '0';
                return push(a, wrong);
            }
            case Act::revoke_a:
                return server_
                    ->request(Method::delete_, "/api/v1/api-keys/" + a.id + "?company_id=" + a.company, "",
                              session(server_->login()))
                    .status;
            case Act::revoke_a_row:
                server_->exec("UPDATE api_keys SET revoked = 1 WHERE id = ?1", {a.id});
                return 200;
        }
        return 0;
    }

    static long hash_runs() { return static_cast<long>(server_->state().api_keys->hash_runs()); }

    static TestServer* server_;
    int pushed_ = 0;
};
TestServer* RememberedKeys::server_ = nullptr;

TEST_P(RememberedKeys, AcceptedKeysRunNoSecondHashAndEveryRefusalStays) {
    const auto& param = GetParam();
    const Key a = add(param.name + "-a");
    const Key b = add(param.name + "-b");
    const long before = hash_runs();
    for (std::size_t i = 0; i < param.steps.size(); ++i) {
        const auto& step = param.steps[i];
        EXPECT_EQ(run(step.act, a, b), step.status) << "step " << i;
        EXPECT_EQ(hash_runs() - before, step.hash_runs) << "Argon2 runs after step " << i;
    }
}

const std::vector<Case> cases{
    Case{"same_key_twice", {{Act::push_a, 200, 1}, {Act::push_a, 200, 1}, {Act::push_a, 200, 1}}},
    Case{"revoked_after_it_was_remembered",
         {{Act::push_a, 200, 1}, {Act::push_a, 200, 1}, {Act::revoke_a, 200, 1}, {Act::push_a, 401, 1}}},
    Case{"revoked_in_the_table_after_it_was_remembered",
         {{Act::push_a, 200, 1}, {Act::revoke_a_row, 200, 1}, {Act::push_a, 401, 1}}},
    // A refused secret is never remembered: each try costs its own run.
    Case{"wrong_secret_beside_a_remembered_id",
         {{Act::push_a, 200, 1}, {Act::wrong_secret_a, 401, 2}, {Act::wrong_secret_a, 401, 3}, {Act::push_a, 200, 3}}},
    Case{"wrong_secret_before_the_right_one",
         {{Act::wrong_secret_a, 401, 1}, {Act::push_a, 200, 2}, {Act::push_a, 200, 2}}},
    Case{"two_companies_keys",
         {{Act::push_a, 200, 1}, {Act::push_b, 200, 2}, {Act::push_a, 200, 2}, {Act::push_b, 200, 2}}},
    Case{"revoking_one_key_leaves_the_other_remembered",
         {{Act::push_a, 200, 1},
          {Act::push_b, 200, 2},
          {Act::revoke_a, 200, 2},
          {Act::push_b, 200, 2},
          {Act::push_a, 401, 2}}},
};

INSTANTIATE_TEST_SUITE_P(KeyCheck, RememberedKeys, ::testing::ValuesIn(cases), named_by(&Case::name));

TEST(RememberedKey, StillRecordsItsTimeOfUseAndIsForgottenWhenRevoked) {
    TestServer server;
    const auto admin = session(server.login());
    const auto created = server.post_json("/api/v1/api-keys", R"({"name":"till","company_id":"used"})", admin).json();
    const auto id = created.at("id").get<std::string>();
    const Headers key{{"authorization", "Bearer " + created.at("token").get<std::string>()}};
    const auto last_used = [&] { return server.scalar("SELECT last_used_at FROM api_keys WHERE id = ?1", {id}); };

    ASSERT_EQ(server.get("/api/v1/integration/pos/batch?register=r", key).status, 200);
    ASSERT_EQ(server.state().api_keys->size(), 1u);
    server.exec("UPDATE api_keys SET last_used_at = NULL WHERE id = ?1", {id});
    ASSERT_EQ(server.get("/api/v1/integration/pos/batch?register=r", key).status, 200);
    EXPECT_EQ(server.state().api_keys->hash_runs(), 1u);
    EXPECT_TRUE(last_used().ends_with("+00:00")) << last_used();

    ASSERT_EQ(server.request(Method::delete_, "/api/v1/api-keys/" + id + "?company_id=used", "", admin).status, 200);
    EXPECT_EQ(server.state().api_keys->size(), 0u) << "revoking forgets the key at once";
}

}  // namespace
}  // namespace quorvane::testing
