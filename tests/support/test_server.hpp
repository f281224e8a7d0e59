#pragma once
// A real server on 127.0.0.1 (port chosen by the OS) over a fresh temporary
// database, and a small blocking HTTP client to talk to it.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "storage/connection.hpp"
#include "support/run_async.hpp"
#include "support/temp_dir.hpp"
#include "http/app_state.hpp"
#include "http/message.hpp"
#include "web/startup.hpp"

namespace quorvane::testing {

namespace beast_http = boost::beast::http;

struct HttpResult {
    int status = 0;
    std::string body;
    beast_http::fields headers;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
    std::string header(std::string_view name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : std::string(it->value());
    }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class TestServer {
public:
    // `adjust` may change the configuration before start (single-user mode, ...).
    explicit TestServer(std::function<void(web::StartupConfig&)> adjust = {});
    ~TestServer();

    HttpResult request(http::verb method, const std::string& target, const std::string& body = "",
                       const Headers& headers = {});
    HttpResult get(const std::string& target, const Headers& headers = {}) {
        return request(http::verb::get, target, "", headers);
    }
    // A JSON body with content type application/json.
    HttpResult post_json(const std::string& target, const std::string& body, Headers headers = {});
    HttpResult send_json(http::verb method, const std::string& target, const std::string& body, Headers headers = {});

    // Logs in and gives the session id; fails the test when the login is refused.
    std::string login(const std::string& username = "admin", const std::string& password = "Adm1nPass1");

    // SQL on the server's own database, from the test thread.
    void exec(std::string_view sql, const storage::Params& params = {});
    // The first column of the first row as text ("NULL" for NULL, "" for no row).
    std::string scalar(std::string_view sql, const storage::Params& params = {});
    // Sends raw bytes and returns the raw bytes of the reply (for malformed requests).
    std::string raw(const std::string& bytes);

    std::uint16_t port() const { return server_->port(); }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path static_dir() const { return dir_ / "static"; }
    std::filesystem::path db_path() const { return dir_ / "quorvane.db"; }
    const http::AppState& state() const { return server_->state(); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<web::RunningServer> server_;
};

// The header that presents a session.
inline Headers session(const std::string& session_id) { return {{"x-session-id", session_id}}; }


}  // namespace quorvane::testing
