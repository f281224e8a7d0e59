#pragma once
// A real SMTP server (aiosmtpd, tests/support/smtp_server.py) on 127.0.0.1 with
// a port chosen by the OS, for the tests of outgoing mail. TLS modes use a
// throw-away self-signed certificate for 127.0.0.1 made with openssl; a client
// trusts it through ca_file(). Every message it receives is parsed with
// Python's email package into a JSON summary.
//
//   SmtpServer smtp(SmtpServer::Mode::starttls);
//   ... send to 127.0.0.1:smtp.port() ...
//   auto mails = smtp.messages();   // [{"subject": ..., "parts": [...]}, ...]
//
// Header-only, started and stopped by the test itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvane::testing {

class SmtpServer {
public:
    // Debian's own interpreter, the one python3-aiosmtpd installs into.
    static constexpr const char* python = "/usr/bin/python3";

    enum class Mode { plain, starttls, tls, auth, auth_login, refuse };

    explicit SmtpServer(Mode mode) : dir_(make_temp_dir()) {
        std::filesystem::create_directory(dir_ / "mail");
        std::vector<std::string> args = {python, std::string(QUORVANE_SOURCE_DIR) + "/tests/support/smtp_server.py",
                                         mode_name(mode), (dir_ / "mail").string()};
        if (mode == Mode::starttls || mode == Mode::tls) {
            make_certificate();
            args.push_back(ca_file());
            args.push_back((dir_ / "key.pem").string());
        }
        start(args);
    }
    ~SmtpServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The server's certificate, the one root a client should trust.
    std::string ca_file() const { return (dir_ / "cert.pem").string(); }

    // The messages received so far, in the order they arrived.
    std::vector<nlohmann::json> messages() const {
        std::vector<std::pair<int, std::filesystem::path>> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "mail"))
            if (entry.path().extension() == ".json") files.emplace_back(std::stoi(entry.path().stem()), entry.path());
        std::sort(files.begin(), files.end());
        std::vector<nlohmann::json> out;
        for (const auto& [n, path] : files) out.push_back(nlohmann::json::parse(std::ifstream(path)));
        return out;
    }

private:
    static std::string mode_name(Mode mode) {
        switch (mode) {
            case Mode::plain:
                return "plain";
            case Mode::starttls:
                return "starttls";
            case Mode::tls:
                return "tls";
            case Mode::auth:
                return "auth";
            case Mode::auth_login:
                return "auth-login";
            case Mode::refuse:
                return "refuse";
        }
        return "plain";
    }

    void make_certificate() const {
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
            (dir_ / "key.pem").string() + "' -out '" + ca_file() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
    }

    void start(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, python, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = -1;
            throw std::runtime_error(std::string(python) + " could not be started");
        }
        FILE* from_server = ::fdopen(out[0], "r");
        char line[32] = {};
        const bool got = std::fgets(line, sizeof line, from_server) != nullptr;
        std::fclose(from_server);
        if (!got) throw std::runtime_error("the SMTP server did not start (is python3-aiosmtpd installed?)");
        port_ = static_cast<std::uint16_t>(std::stoi(line));
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quorvane::testing
