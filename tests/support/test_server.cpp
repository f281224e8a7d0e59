/*
 * Starts the server inside the test process, with its files in a temporary directory, and talks to
 * it over real sockets. The constructor fills in a configuration, lets the test adjust it and
 * starts the server. post_json, send_json and login all go through request(), while raw() writes
 * its bytes as they are. exec and scalar skip HTTP and use the running server's own pool.
 */
#include "support/test_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

#include "http/app_state.hpp"
#include "storage/pool.hpp"
#include "web/startup.hpp"

namespace quorvane::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

beast_http::verb verb_of(Method method) {
    switch (method) {
        case Method::get: return beast_http::verb::get;
        case Method::head: return beast_http::verb::head;
        case Method::post: return beast_http::verb::post;
        case Method::put: return beast_http::verb::put;
        case Method::patch: return beast_http::verb::patch;
        case Method::delete_: return beast_http::verb::delete_;
        case Method::options: return beast_http::verb::options;
    }
    return beast_http::verb::unknown;
}

// Ignores case for ASCII letters only: 'C' becomes 'C' - 'A' + 'a' = 'c'. The sizes are compared
// first because std::equal reads b for the whole length of a.
bool same_name(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string HttpResult::header(std::string_view name) const {
    for (const auto& [field, value] : headers)
        if (same_name(field, name)) return value;
    return {};
}

// A body that is not a JSON object raises an exception instead of giving "".
std::string key_of(const HttpResult& res) { return res.json().value("error_key", ""); }

TestServer::TestServer(std::function<void(web::StartupConfig&)> adjust) : dir_(make_temp_dir()) {
    std::filesystem::create_directories(static_dir());
    web::StartupConfig config;
    config.database_url = "sqlite:" + db_path().string();
    config.static_dir = static_dir().string();
    // With port 0 the system picks a free one, so several servers can run at once.
    config.port = 0;
    config.bind = "127.0.0.1";
    // login() has this password as its default, so a test whose adjust changes it must pass the
    // new one.
    config.admin_password = "Adm1nPass1";
    config.threads = 2;
    config.manifest_dir = (dir_ / "zolv").string();
    if (adjust) adjust(config);
    auto started = web::start_server(config);
    if (!started) throw std::runtime_error(started.error().message + ": " + started.error().detail);
    server_ = std::move(*started);
}

TestServer::~TestServer() {
    // The server is destroyed before its database and static files are removed.
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::uint16_t TestServer::port() const { return server_->port(); }

const http::AppState& TestServer::state() const { return server_->state(); }

std::size_t TestServer::body_bytes_in_flight() const { return server_->body_bytes_in_flight(); }
std::size_t TestServer::body_bytes_kept() const { return server_->body_bytes_kept(); }
std::size_t TestServer::reply_bytes_in_flight() const { return server_->reply_bytes_in_flight(); }
std::uint64_t TestServer::reply_file_bytes() const { return server_->reply_file_bytes(); }
std::uint64_t TestServer::reply_file_peak() const { return server_->reply_file_peak(); }
std::size_t TestServer::reply_files_open() const { return server_->reply_files_open(); }
std::size_t TestServer::bodies_waiting_for_room() const { return server_->bodies_waiting_for_room(); }
std::size_t TestServer::connections_waiting() const { return server_->connections_waiting(); }
std::size_t TestServer::slow_replies() const { return server_->slow_replies(); }
std::uint64_t TestServer::bytes_read() const { return server_->bytes_read(); }

// Each call opens its own connection and blocks until the whole reply is read; a network failure
// is thrown.
HttpResult TestServer::request(Method method, const std::string& target, const std::string& body,
                               const Headers& headers) {
    asio::io_context io;
    beast::tcp_stream stream{io};
    stream.connect(tcp::endpoint{asio::ip::make_address("127.0.0.1"), port()});
    beast_http::request<beast_http::string_body> req{verb_of(method), target, 11};
    req.set(beast_http::field::host, "127.0.0.1");
    // set replaces a field of the same name, so a caller can override host, and of two equal names
    // the last one counts.
    for (const auto& [name, value] : headers) req.set(name, value);
    req.body() = body;
    // An empty POST or PUT still gets a Content-Length of 0; an empty body with another method
    // adds none.
    if (!body.empty() || method == Method::post || method == Method::put) req.prepare_payload();
    beast_http::write(stream, req);
    beast::flat_buffer buffer;
    beast_http::response_parser<beast_http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A reply to HEAD may announce a length without sending a body, and the read would wait for
    // those bytes.
    if (method == Method::head) parser.skip(true);
    beast_http::read(stream, buffer, parser);
    auto res = parser.release();
    HttpResult result;
    result.status = static_cast<int>(res.result_int());
    result.body = res.body();
    for (const auto& field : res) result.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    return result;
}

HttpResult TestServer::post_json(const std::string& target, const std::string& body, Headers headers) {
    // Added last, so it wins over a content-type the caller passed.
    headers.emplace_back("content-type", "application/json");
    return request(Method::post, target, body, headers);
}

HttpResult TestServer::send_json(Method method, const std::string& target, const std::string& body,
                                 Headers headers) {
    headers.emplace_back("content-type", "application/json");
    return request(method, target, body, headers);
}

std::string TestServer::login(const std::string& username, const std::string& password) {
    auto res = post_json("/api/v1/auth/login", nlohmann::json{{"username", username}, {"password", password}}.dump());
    // ASSERT_ macros need a function that returns void, so the failure is only recorded here and
    // the caller goes on with an empty session id.
    EXPECT_EQ(res.status, 200) << "login of " << username << ": " << res.body;
    return res.status == 200 ? res.json().at("session_id").get<std::string>() : std::string();
}

void TestServer::exec(std::string_view sql, const storage::Params& params) {
    auto done = state().pool->run_sync([&](storage::Connection& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().message;
}

std::string TestServer::scalar(std::string_view sql, const storage::Params& params) {
    auto row = state().pool->run_sync([&](storage::Connection& conn) { return conn.fetch_optional(sql, params); });
    // row holds an error or an optional row, hence the two checks below. A failed query also gives
    // "", but marks the test as failed.
    EXPECT_TRUE(row.has_value()) << sql << ": " << row.error().message;
    if (!row || !*row) return "";
    return (*row)->is_null(0) ? "NULL" : (*row)->text(0);
}

// Reads until the server closes the connection or the read fails, so the bytes sent must lead to a
// close, for instance with "Connection: close"; otherwise the call keeps waiting.
std::string TestServer::raw(const std::string& bytes) {
    asio::io_context io;
    tcp::socket socket{io};
    socket.connect(tcp::endpoint{asio::ip::make_address("127.0.0.1"), port()});
    asio::write(socket, asio::buffer(bytes));
    std::string reply;
    beast::error_code ec;
    std::array<char, 4096> chunk{};
    while (true) {
        auto n = socket.read_some(asio::buffer(chunk), ec);
        reply.append(chunk.data(), n);
        if (ec) break;
    }
    return reply;
}

}  // namespace quorvane::testing
