#pragma once
// The server program in a process of its own, under limits on open descriptors of
// its own, so that the limits and descriptors of the test process stay as they
// are. Its standard output and standard error are collected as its log
// (standard error apart, when asked); it is killed when the handle goes.
//
//   ServerProgram server{{.soft = 256, .hard = 256}};
//   ASSERT_NE(server.port(), 0) << server.log();
//   ServerProgram refused{{.settings = {"QUORVANE_REPLY_FILES_MIB=abc"}, .errors_apart = true}};
//   EXPECT_NE(refused.exit_status(), 0) << refused.errors();
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvane::testing {

// How the program is started: its descriptor limits, how many descriptors it
// inherits open (and never closes), and settings of its environment ("NAME=value")
// beyond or in place of those every start gives (a database in its own directory,
// 127.0.0.1 with a port the system chooses, its key in the database's directory).
struct Launch {
    rlim_t soft = 0;  // 0 for both: the limits of this process
    rlim_t hard = 0;
    int inherited = 0;
    std::vector<std::string> settings = {};
    bool errors_apart = false;  // standard error to errors(), not into the log
};

class ServerProgram {
public:
    explicit ServerProgram(const Launch& launch);
    ~ServerProgram();
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    // Zero when it did not come up.
    std::uint16_t port() const { return port_; }
    // The directory of its static files, made before it starts.
    std::filesystem::path static_dir() const { return dir_ / "static"; }
    // What it wrote to standard output and standard error so far.
    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // What it wrote to standard error, when that was kept apart.
    std::string errors() const {
        std::ifstream file(dir_ / "stderr", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Waits for the process to end of itself: its exit status, or 128 and the
    // number of the signal that ended it.
    int exit_status() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Ends the process with `signal` (SIGTERM, as a service manager stops it) and
    // waits for it.
    void stop(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    void start(const Launch& launch, const std::vector<std::string>& environment);
    void read_log();
    bool wait_for_log(const std::string& text, std::chrono::seconds within);
    std::uint16_t port_from_manifest() const;
    std::vector<std::string> environment(const Launch& launch) const;

    std::filesystem::path dir_ = make_temp_dir();
    pid_t pid_ = -1;
    int log_fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable grown_;
    std::string log_;
    bool ended_ = false;
    std::uint16_t port_ = 0;
};

// This process's environment with the server's own settings in place of any of
// the same name, the launch's in place of the defaults; no QUORVANE_SECRET but
// the launch's.
inline std::vector<std::string> ServerProgram::environment(const Launch& launch) const {
    std::vector<std::string> own = {
        "DATABASE_URL=sqlite:" + (dir_ / "quorvane.db").string(),
        "QUORVANE_BIND=127.0.0.1",
        "QUORVANE_PORT=0",
        "QUORVANE_STATIC=" + static_dir().string(),
        "QUORVANE_ADMIN_PASSWORD=Adm1nPass1",
        "QUORVANE_LOG=info",
        "ZOLV_MANIFEST_DIR=" + (dir_ / "zolv").string(),
    };
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    auto named = [&](const std::vector<std::string>& entries, const std::string& name) {
        return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(name); });
    };
    std::erase_if(own, [&](const std::string& entry) { return named(launch.settings, name_of(entry)); });
    own.insert(own.end(), launch.settings.begin(), launch.settings.end());
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto name = name_of(text);
        if (!named(own, name) && name != "QUORVANE_SECRET=") environment.push_back(text);
    }
    environment.insert(environment.end(), own.begin(), own.end());
    return environment;
}

inline ServerProgram::ServerProgram(const Launch& launch) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(static_dir());
    start(launch, environment(launch));
    if (pid_ > 0 && wait_for_log("Quorvane luistert op", 120s)) port_ = port_from_manifest();
}

inline ServerProgram::~ServerProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (log_fd_ >= 0) ::close(log_fd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

inline void ServerProgram::start(const Launch& launch, const std::vector<std::string>& environment) {
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string program = QUORVANE_PROGRAM;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int errors = launch.errors_apart
                           ? ::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                           : out[1];
    ASSERT_GE(errors, 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        // Only calls that are safe between fork and exec.
        ::dup2(out[1], 1);
        ::dup2(errors, 2);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);  // nothing of this process's own
        const rlimit limit{launch.soft, launch.hard};
        if (launch.hard != 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        for (int i = 0; i < launch.inherited; ++i) ::open("/dev/null", O_RDONLY);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (errors != out[1]) ::close(errors);
    log_fd_ = out[0];
    reader_ = std::thread([this] { read_log(); });
}

inline void ServerProgram::read_log() {
    char chunk[4096];
    for (ssize_t n; (n = ::read(log_fd_, chunk, sizeof chunk)) > 0;) {
        std::lock_guard lock(mutex_);
        log_.append(chunk, static_cast<std::size_t>(n));
        grown_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    grown_.notify_all();
}

inline bool ServerProgram::wait_for_log(const std::string& text, std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    grown_.wait_for(lock, within, [&] { return ended_ || log_.find(text) != std::string::npos; });
    return log_.find(text) != std::string::npos;
}

inline std::uint16_t ServerProgram::port_from_manifest() const {
    std::ifstream file(dir_ / "zolv" / "quorvane.json");
    const auto url = nlohmann::json::parse(file, nullptr, false).value("base_url", std::string());
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

}  // namespace quorvane::testing
