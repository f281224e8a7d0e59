#pragma once
// A real server on 127.0.0.1 (port chosen by the OS) over a fresh temporary
// database, and a small blocking HTTP client to talk to it.
//
// The header names no type of the server but its start-up values, so that a
// test file compiles without the server's headers. A test that reaches into the
// running server (state(): the pool, the secret key) includes "http/app_state.hpp".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/connection.hpp"
#include "support/temp_dir.hpp"
#include "web/startup_config.hpp"

namespace quorvane::http {
struct AppState;
}
namespace quorvane::web {
class RunningServer;
}

namespace quorvane::testing {

enum class Method { get, head, post, put, patch, delete_, options };

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    int status = 0;
    std::string body;
    Headers headers;  // as the reply gave them, in order
    nlohmann::json json() const { return nlohmann::json::parse(body); }
    // The first header of that name (ASCII case-insensitive); "" when absent.
    std::string header(std::string_view name) const;
};

// The reply's "error_key", or "" when it has none.
std::string key_of(const HttpResult& res);

class TestServer {
public:
    // `adjust` may change the configuration before start (single-user mode, ...).
    explicit TestServer(std::function<void(web::StartupConfig&)> adjust = {});
    ~TestServer();

    HttpResult request(Method method, const std::string& target, const std::string& body = "",
                       const Headers& headers = {});
    HttpResult get(const std::string& target, const Headers& headers = {}) {
        return request(Method::get, target, "", headers);
    }
    // A JSON body with content type application/json.
    HttpResult post_json(const std::string& target, const std::string& body, Headers headers = {});
    HttpResult send_json(Method method, const std::string& target, const std::string& body, Headers headers = {});

    // Logs in and gives the session id; fails the test when the login is refused.
    std::string login(const std::string& username = "admin", const std::string& password = "Adm1nPass1");

    // SQL on the server's own database, from the test thread.
    void exec(std::string_view sql, const storage::Params& params = {});
    // The first column of the first row as text ("NULL" for NULL, "" for no row).
    std::string scalar(std::string_view sql, const storage::Params& params = {});
    // Sends raw bytes and returns the raw bytes of the reply (for malformed requests).
    std::string raw(const std::string& bytes);

    std::uint16_t port() const;
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path static_dir() const { return dir_ / "static"; }
    std::filesystem::path db_path() const { return dir_ / "quorvane.db"; }
    const http::AppState& state() const;
    // The bytes the server holds for request bodies being read now.
    std::size_t body_bytes_in_flight() const;
    // The bytes the server keeps of earlier bodies' texts for later ones now.
    std::size_t body_bytes_kept() const;
    // The bytes the server holds for large replies being written now.
    std::size_t reply_bytes_in_flight() const;
    // The bytes large replies' files hold now, the most they held at once, and
    // the files open now.
    std::uint64_t reply_file_bytes() const;
    std::uint64_t reply_file_peak() const;
    std::size_t reply_files_open() const;
    // Request bodies waiting for room now.
    std::size_t bodies_waiting_for_room() const;
    // Connections waiting for their clients now.
    std::size_t connections_waiting() const;
    // Connections whose reply their client takes too slowly now.
    std::size_t slow_replies() const;
    // The bytes the server has read from its clients so far.
    std::uint64_t bytes_read() const;

private:
    std::filesystem::path dir_;
    std::unique_ptr<web::RunningServer> server_;
};

// The header that presents a session.
inline Headers session(const std::string& session_id) { return {{"x-session-id", session_id}}; }

}  // namespace quorvane::testing
