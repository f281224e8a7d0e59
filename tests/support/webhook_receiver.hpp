#pragma once
// A local HTTP receiver on 127.0.0.1 (port chosen by the OS) for tests of the
// server's outgoing calls. It records every request and answers with scripted
// statuses: the n-th request gets the n-th status, the last one repeats.
//
//   WebhookReceiver receiver({500, 500, 204});
//   ... send to receiver.url("/hook") ...
//   auto got = receiver.wait_for(3);
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::testing {

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (ASCII case-insensitive); "" when absent.
    std::string header(std::string_view name) const {
        auto match = find(name);
        return match ? match->second : std::string();
    }
    bool has_header(std::string_view name) const { return find(name) != nullptr; }

private:
    const std::pair<std::string, std::string>* find(std::string_view name) const {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        for (const auto& entry : headers)
            if (entry.first.size() == name.size() &&
                std::equal(name.begin(), name.end(), entry.first.begin(),
                           [&](char a, char b) { return lower(a) == lower(b); }))
                return &entry;
        return nullptr;
    }
};

// One reply of a receiver that answers by request.
struct ScriptedReply {
    int status = 200;
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
};

struct ReceiverScript {
    std::vector<int> statuses{204};
    std::string reply_body{};
    std::vector<std::pair<std::string, std::string>> reply_headers{};
    // When set, every request is answered with what it returns (statuses, body
    // and headers above are then not used), so a fake can answer by path and
    // query. Called on the receiver's thread, one request at a time.
    std::function<ScriptedReply(const ReceivedRequest&)> respond{};
};

class WebhookReceiver {
public:
    // Upper bound of every wait of the receiver, so that a fault makes a test
    // fail instead of hang.
    static constexpr std::chrono::seconds patience{20};

    explicit WebhookReceiver(std::vector<int> statuses = {204}) : WebhookReceiver(ReceiverScript{std::move(statuses)}) {}
    explicit WebhookReceiver(ReceiverScript script);
    ~WebhookReceiver();

    WebhookReceiver(const WebhookReceiver&) = delete;
    WebhookReceiver& operator=(const WebhookReceiver&) = delete;

    std::uint16_t port() const;
    std::string url(std::string_view path = "/hook") const {
        return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
    }

    // Requests that arrive from now on stay unanswered until release() (or
    // until `patience` has passed).
    void hold();
    void release();

    // Waits until at least `count` requests have arrived (at most `patience`);
    // returns all requests so far.
    std::vector<ReceivedRequest> wait_for(std::size_t count);
    std::vector<ReceivedRequest> received() const;
    // Number of replies written so far.
    std::size_t answered() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port of 127.0.0.1 on which nothing listens: bound once by the OS, then freed.
std::uint16_t closed_port();

}  // namespace quorvane::testing
