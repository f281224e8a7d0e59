#pragma once
// A shop or payment provider on 127.0.0.1 for the connector tests: it records
// every request and answers by request, so a test can serve pages by path and
// query and change its answer between runs.
//
//   ProviderFake shop(json_answer(200, R"([{"id":17}])"));
//   create("woocommerce", fmt::format(R"({{"base_url":"{}"}})", shop.base()), ...);
//   shop.requests().front().target;   // "/wp-json/wc/v3/orders?per_page=25&..."
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/webhook_receiver.hpp"

namespace quorvane::testing {

using Answer = std::function<ScriptedReply(const ReceivedRequest&)>;

// Always the same status and body, sent as JSON.
inline Answer json_answer(int status, std::string body) {
    return [status, body = std::move(body)](const ReceivedRequest&) {
        return ScriptedReply{status, body, {{"Content-Type", "application/json"}}};
    };
}

class ProviderFake {
public:
    explicit ProviderFake(Answer answer = json_answer(200, "[]"))
        : answer_(std::move(answer)), receiver_(ReceiverScript{.respond = [this](const ReceivedRequest& request) {
              std::lock_guard lock(mutex_);
              return answer_(request);
          }}) {}

    void answer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // The address to configure as `base_url` or `api_base`.
    std::string base() const { return receiver_.url(""); }
    std::vector<ReceivedRequest> requests() const { return receiver_.received(); }
    WebhookReceiver& receiver() { return receiver_; }

private:
    std::mutex mutex_;
    Answer answer_;
    WebhookReceiver receiver_;  // last: its thread stops before the answer goes
};

}  // namespace quorvane::testing
