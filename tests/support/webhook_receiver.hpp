#pragma once
// A local HTTP receiver on 127.0.0.1 (port chosen by the OS) for tests of the
// server's outgoing calls. It records every request and answers with scripted
// statuses: the n-th request gets the n-th status, the last one repeats.
//
//   WebhookReceiver receiver({500, 500, 204});
//   ... send to receiver.url("/hook") ...
//   auto got = receiver.wait_for(3);
//
// Header-only, so that test folders without this support directory can use it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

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

    explicit WebhookReceiver(ReceiverScript script)
        : script_(std::move(script)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), gate_(io_) {
        if (script_.statuses.empty()) script_.statuses = {204};
        gate_.expires_at(std::chrono::steady_clock::time_point::max());
        boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    ~WebhookReceiver() {
        io_.stop();
        thread_.join();
    }

    WebhookReceiver(const WebhookReceiver&) = delete;
    WebhookReceiver& operator=(const WebhookReceiver&) = delete;

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::string url(std::string_view path = "/hook") const {
        return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
    }

    // Requests that arrive from now on stay unanswered until release() (or
    // until `patience` has passed).
    void hold() { held_ = true; }
    void release() {
        boost::asio::post(io_, [this] {
            held_ = false;
            gate_.cancel();
        });
    }

    // Waits until at least `count` requests have arrived (at most `patience`);
    // returns all requests so far.
    std::vector<ReceivedRequest> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, patience, [&] { return requests_.size() >= count; });
        return requests_;
    }
    std::vector<ReceivedRequest> received() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Number of replies written so far.
    std::size_t answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    using tcp = boost::asio::ip::tcp;

    boost::asio::awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket = co_await acceptor_.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) co_return;
            boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
        }
    }

    boost::asio::awaitable<void> serve(tcp::socket socket) {
        namespace beast_http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        for (;;) {
            boost::system::error_code ec;
            beast_http::request<beast_http::string_body> request;
            co_await beast_http::async_read(socket, buffer, request, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) co_return;
            ScriptedReply scripted = record(request);
            if (held_) {
                boost::asio::steady_timer bound(io_, patience);
                bound.async_wait([this](boost::system::error_code e) {
                    if (!e) gate_.cancel();
                });
                co_await gate_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            }
            beast_http::response<beast_http::string_body> reply(static_cast<beast_http::status>(scripted.status),
                                                                request.version());
            for (const auto& [name, value] : scripted.headers) reply.set(name, value);
            reply.body() = std::move(scripted.body);
            reply.keep_alive(request.keep_alive());
            reply.prepare_payload();
            {
                // Counted before the write: the sender may see the reply (and a test
                // ask for the count) before this coroutine resumes after it.
                std::lock_guard lock(mutex_);
                ++answered_;
            }
            co_await beast_http::async_write(socket, reply, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec || !request.keep_alive()) co_return;
        }
    }

    // Stores the request; the reply to answer it with.
    template <typename Request>
    ScriptedReply record(const Request& request) {
        ReceivedRequest got;
        got.method = std::string(request.method_string());
        got.target = std::string(request.target());
        for (const auto& field : request) got.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        got.body = request.body();
        ScriptedReply reply;
        if (script_.respond) reply = script_.respond(got);
        std::lock_guard lock(mutex_);
        if (!script_.respond) {
            std::size_t index = std::min(requests_.size(), script_.statuses.size() - 1);
            reply = {script_.statuses.at(index), script_.reply_body, script_.reply_headers};
        }
        requests_.push_back(std::move(got));
        arrived_.notify_all();
        return reply;
    }

    ReceiverScript script_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_;
    boost::asio::steady_timer gate_;
    std::atomic<bool> held_ = false;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ReceivedRequest> requests_;
    std::size_t answered_ = 0;
    std::thread thread_;
};

// A port of 127.0.0.1 on which nothing listens: bound once by the OS, then freed.
inline std::uint16_t closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

}  // namespace quorvane::testing
