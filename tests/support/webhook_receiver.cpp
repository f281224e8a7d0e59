/*
 * Plays the receiving end of webhooks: it stores each request and answers it as the test's script
 * says. One background thread runs the accept loop and a coroutine per connection, while the test
 * calls in from its own thread. Requests and the count of answers are shared under mutex_. A
 * request is recorded before its reply is held back, so wait_for() can see it while the sender
 * still waits.
 */
#include "support/webhook_receiver.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

struct WebhookReceiver::Impl {
    explicit Impl(ReceiverScript script)
        : script_(std::move(script)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), gate_(io_) {
        // record() uses size() - 1 of this list, which would wrap around if it were empty.
        if (script_.statuses.empty()) script_.statuses = {204};
        // Does not expire on its own, so a wait on it ends through a cancel.
        gate_.expires_at(std::chrono::steady_clock::time_point::max());
        boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Impl() {
        // Makes run() return although an accept is still pending; otherwise join() would block.
        // The thread must be over before the members it uses are destroyed.
        io_.stop();
        thread_.join();
    }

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
        // Kept across the loop because a read can take in the start of the next request as well.
        boost::beast::flat_buffer buffer;
        for (;;) {
            boost::system::error_code ec;
            beast_http::request<beast_http::string_body> request;
            co_await beast_http::async_read(socket, buffer, request, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
            if (ec) co_return;
            ScriptedReply scripted = record(request);
            if (held_) {
                // Opens the gate after `patience` if release() does not come. The cancel wakes all
                // replies waiting then, not just this one. Once this reply goes on, destroying
                // bound aborts its wait and the handler does nothing.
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
        // Called without the lock, so a slow respond function does not block received() on the
        // test's thread.
        if (script_.respond) reply = script_.respond(got);
        std::lock_guard lock(mutex_);
        if (!script_.respond) {
            // size() counts the earlier requests, and the last status repeats: with {500, 204} the
            // first request gets 500 (min(0, 1) = 0), the second and third get 204 (min(1, 1) and
            // min(2, 1) = 1).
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

WebhookReceiver::WebhookReceiver(ReceiverScript script) : impl_(std::make_unique<Impl>(std::move(script))) {}

WebhookReceiver::~WebhookReceiver() = default;

std::uint16_t WebhookReceiver::port() const { return impl_->acceptor_.local_endpoint().port(); }

void WebhookReceiver::hold() { impl_->held_ = true; }

void WebhookReceiver::release() {
    // Runs on the receiver's thread, because a timer must not be used from two threads at once.
    // With the flag and the cancel in one handler, a reply either finds held_ false or is already
    // waiting on gate_.
    boost::asio::post(impl_->io_, [impl = impl_.get()] {
        impl->held_ = false;
        impl->gate_.cancel();
    });
}

std::vector<ReceivedRequest> WebhookReceiver::wait_for(std::size_t count) {
    std::unique_lock lock(impl_->mutex_);
    // After a timeout the result holds fewer than count requests, so the caller has to check its
    // size.
    impl_->arrived_.wait_for(lock, patience, [&] { return impl_->requests_.size() >= count; });
    return impl_->requests_;
}

std::vector<ReceivedRequest> WebhookReceiver::received() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->requests_;
}

std::size_t WebhookReceiver::answered() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->answered_;
}

// The acceptor closes on return, after its port is read, so a connection there is refused unless
// something else has taken the port meanwhile.
std::uint16_t closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

}  // namespace quorvane::testing
