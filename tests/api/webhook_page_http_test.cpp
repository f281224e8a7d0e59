// The section "Webhooks" of docs/api.md against what the server really sends to
// a receiver: the events and body members its tables and examples name, the
// headers of an attempt, and its signature checks (Python and shell) run on a
// delivered event.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "api_page.hpp"
#include "support/company_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"
#include "support/webhook_receiver.hpp"

namespace quorvane::api {
namespace {

using quorvane::testing::ReceivedRequest;
using quorvane::testing::WebhookReceiver;

constexpr std::string_view section = "Webhooks";
constexpr std::string_view secret = "kies-een-lang-geheim";

std::string where(const PageRow& row) { return api_page + ":" + std::to_string(row.line); }

// The names of a JSON text's members in the order they stand in it.
std::vector<std::string> member_names(const std::string& json_text) {
    const auto parsed = nlohmann::ordered_json::parse(json_text);
    std::vector<std::string> names;
    for (const auto& [name, value] : parsed.items()) names.push_back(name);
    return names;
}

// Whether a value fits a "JSON type" cell of the page: "string" or "string or null".
bool fits(const std::string& type, const nlohmann::json& value) {
    return (type.starts_with("string") && value.is_string()) || (type.ends_with("or null") && value.is_null());
}

class WebhookPage : public quorvane::testing::CompanyTest {
protected:
    // What the page's events are made of, as one receiver got them: a sale pushed
    // paid (its invoice.finalized and invoice.paid) and the test route's ping,
    // each by its event name. The receiver is set the way the page says.
    std::map<std::string, ReceivedRequest> deliveries() {
        const auto saved = server_->send_json(
            quorvane::testing::Method::put, at("branding"),
            fmt::format(R"({{"webhook_url":"{}","webhook_secret":"{}"}})", receiver_.url("/hook"), secret));
        EXPECT_EQ(saved.status, 200) << saved.body;
        const auto key =
            server_->post_json("/api/v1/api-keys", fmt::format(R"({{"name":"shop","company_id":"{}"}})", company_));
        EXPECT_EQ(key.status, 200) << key.body;
        const auto pushed = server_->post_json(
            "/api/v1/integration/sales",
            R"({"external_ref":"order-1001","customer":{"name":"J. de Vries"},"prices_include_vat":true,"paid":true,
                "lines":[{"description":"Koffiebonen","quantity":"2","unit_price":"12.10","vat":"reduced"}]})",
            {{"authorization", "Bearer " + key.json().value("token", "")}});
        EXPECT_EQ(pushed.status, 200) << pushed.body;
        EXPECT_EQ(server_->post_json(at("webhooks/test"), "{}").body, R"({"delivered":true})");

        std::map<std::string, ReceivedRequest> by_event;
        for (auto& request : receiver_.wait_for(3))
            by_event.emplace(nlohmann::json::parse(request.body).at("event").get<std::string>(), std::move(request));
        return by_event;
    }

    WebhookReceiver receiver_{std::vector<int>{204}};
};

TEST_F(WebhookPage, NamesEveryEventAndMemberTheServerSends) {
    const auto sent = deliveries();
    ASSERT_EQ(sent.size(), 3u) << "invoice.finalized, invoice.paid and ping, each once";

    std::set<std::string> listed;
    for (const auto& row : page_table("| event | sent when |", section)) listed.insert(backticked(row.groups[0]).at(0));
    std::set<std::string> sent_names;
    for (const auto& [name, request] : sent) sent_names.insert(name);
    EXPECT_EQ(listed, sent_names) << "the table of events under \"## Webhooks\" in " << api_page;

    // The members of an invoice event, in the order of the table, of the types it gives.
    const auto members = page_table("| member | JSON type | value |", section);
    ASSERT_FALSE(members.empty()) << "no table of members under \"## Webhooks\" in " << api_page;
    for (const std::string event : {"invoice.finalized", "invoice.paid"}) {
        if (!sent.contains(event)) continue;
        SCOPED_TRACE(event);
        const auto& body = sent.at(event).body;
        const auto parsed = nlohmann::json::parse(body);
        std::vector<std::string> names;
        for (const auto& row : members) {
            const std::string name = backticked(row.groups[0]).at(0);
            names.push_back(name);
            EXPECT_TRUE(parsed.contains(name) && fits(row.groups[1], parsed.at(name)))
                << where(row) << ": " << name << " is " << row.groups[1] << " in " << body;
        }
        EXPECT_EQ(names, member_names(body)) << body;
    }

    // Every example body has the members of the real one, in order and of its types.
    std::set<std::string> shown;
    for (const auto& block : page_code_blocks("json", section)) {
        SCOPED_TRACE(where(block));
        const std::string& example = block.groups[0];
        const auto parsed = nlohmann::json::parse(example);
        const std::string event = parsed.at("event");
        shown.insert(event);
        if (!sent.contains(event)) {
            ADD_FAILURE() << "an example of " << event << ", which the server does not send";
            continue;
        }
        const auto& body = sent.at(event).body;
        EXPECT_EQ(member_names(example), member_names(body)) << body;
        const auto real = nlohmann::json::parse(body);
        for (const auto& [name, value] : real.items())
            EXPECT_EQ(parsed.value(name, nlohmann::json()).type(), value.type()) << name << " in " << body;
    }
    EXPECT_EQ(shown, sent_names) << "an example body of each event";
}

// | `Header` | `first text` ... |: every attempt carries the header, its value
// beginning with that text.
TEST_F(WebhookPage, ListsTheHeadersOfAnAttempt) {
    const auto sent = deliveries();
    const auto headers = page_table("| header | value |", section);
    ASSERT_EQ(headers.size(), 3u) << "Content-Type, X-Quorvane-Signature, X-Quorvane-Attempt under \"## Webhooks\"";
    for (const auto& [event, request] : sent)
        for (const auto& row : headers) {
            const std::string name = backticked(row.groups[0]).at(0);
            const std::string begins = backticked(row.groups[1]).at(0);
            EXPECT_TRUE(request.has_header(name)) << where(row) << ": " << event << " has no " << name;
            EXPECT_TRUE(request.header(name).starts_with(begins))
                << where(row) << ": " << event << " " << name << ": " << request.header(name);
        }
}

// A snippet of the page run on one delivery, written to files of its own
// directory: whether it takes the signature for the body's.
class SignatureCheck {
public:
    SignatureCheck(const std::string& key, const std::string& body, const std::string& signature)
        : dir_(quorvane::testing::make_temp_dir()) {
        write("secret", key);
        write("body.json", body);
        write("signature", signature);
    }
    ~SignatureCheck() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    SignatureCheck(const SignatureCheck&) = delete;
    SignatureCheck& operator=(const SignatureCheck&) = delete;

    // The Python function signature_ok(secret, body, header), called with the files
    // by Debian's interpreter, which scripts/install-deps installs.
    quorvane::testing::ToolRun python(const std::string& snippet) {
        write("check.py", snippet);
        return quorvane::testing::run_tool(
            fmt::format("cd '{}' && /usr/bin/python3 -c 'import sys; from check import signature_ok; "
                        "sys.exit(0 if signature_ok(open(\"secret\").read(), open(\"body.json\", \"rb\").read(), "
                        "open(\"signature\").read()) else 1)'",
                        dir_.string()));
    }
    // The shell lines, with SECRET and SIGNATURE set and body.json beside them.
    quorvane::testing::ToolRun shell(const std::string& snippet) {
        write("check.sh", snippet);
        return quorvane::testing::run_tool(fmt::format(
            "cd '{}' && SECRET=\"$(cat secret)\" SIGNATURE=\"$(cat signature)\" sh check.sh", dir_.string()));
    }

private:
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::filesystem::path dir_;
};

TEST_F(WebhookPage, SignatureChecksAcceptTheSentSignatureAndRefuseAChangedBody) {
    const auto sent = deliveries();
    ASSERT_TRUE(sent.contains("invoice.paid"));
    const auto& delivered = sent.at("invoice.paid");
    const std::string signature = delivered.header("X-Quorvane-Signature");
    std::string changed = delivered.body;
    ASSERT_NE(changed.find(R"("total":"24.20")"), std::string::npos) << changed;
    changed.replace(changed.find(R"("total":"24.20")"), 15, R"("total":"2.42")");

    const auto python = page_code_blocks("python", section);
    const auto shell = page_code_blocks("sh", section);
    ASSERT_EQ(python.size(), 1u) << "one Python check under \"## Webhooks\" in " << api_page;
    // The first shell block sets the receiver up; the signature check is the last.
    ASSERT_GE(shell.size(), 2u) << "a shell check under \"## Webhooks\" in " << api_page;

    struct Case {
        std::string name;
        std::string key;
        std::string body;
        bool valid;
    };
    const std::vector<Case> cases{
        {"the body and signature as delivered", std::string(secret), delivered.body, true},
        {"a body whose total was changed", std::string(secret), changed, false},
        {"another secret", "een-ander-geheim", delivered.body, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignatureCheck check(c.key, c.body, signature);
        const auto by_python = check.python(python[0].groups[0]);
        EXPECT_EQ(by_python.status == 0, c.valid) << where(python[0]) << ": " << by_python.out;
        const auto by_shell = check.shell(shell.back().groups[0]);
        EXPECT_EQ(by_shell.out, c.valid ? "valid\n" : "forged\n") << where(shell.back());
    }
}

}  // namespace
}  // namespace quorvane::api
