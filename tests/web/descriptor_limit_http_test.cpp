// The server program under a limit on open descriptors of its own: it raises its
// soft limit to the hard one, keeps its connection cap within what the limit
// leaves (and says so in its log), and when descriptors still run out (taken by
// what it inherited) it cuts the waiting connection silent longest, as at the
// cap. Filled with idle connections beyond what the limit allows, it still
// answers new clients. The program runs in a process of its own, so that the
// limits and descriptors of this one stay as they are.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "raw_connection.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// How the program is started: its descriptor limits, and how many descriptors it
// inherits open (and never closes).
struct Launch {
    rlim_t soft;
    rlim_t hard;
    int inherited = 0;
};

class ServerProgram {
public:
    explicit ServerProgram(const Launch& launch);
    ~ServerProgram();
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    // Zero when it did not come up.
    std::uint16_t port() const { return port_; }
    // What it wrote to standard output and standard error so far.
    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    void start(const Launch& launch, const std::vector<std::string>& environment);
    void read_log();
    bool wait_for_log(const std::string& text, std::chrono::seconds within);
    std::uint16_t port_from_manifest() const;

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

// This process's environment with the server's own settings in place of any
// of the same name.
std::vector<std::string> server_environment(const std::filesystem::path& dir) {
    const std::vector<std::string> own = {
        "DATABASE_URL=sqlite:" + (dir / "quorvane.db").string(),
        "QUORVANE_BIND=127.0.0.1",
        "QUORVANE_PORT=0",
        "QUORVANE_STATIC=" + (dir / "static").string(),
        "QUORVANE_ADMIN_PASSWORD=Adm1nPass1",
        "QUORVANE_LOG=info",
        "ZOLV_MANIFEST_DIR=" + (dir / "zolv").string(),
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('=') + 1);
        if (std::none_of(own.begin(), own.end(), [&](const std::string& o) { return o.starts_with(name); }))
            environment.push_back(text);
    }
    environment.insert(environment.end(), own.begin(), own.end());
    return environment;
}

ServerProgram::ServerProgram(const Launch& launch) {
    std::filesystem::create_directories(dir_ / "static");
    start(launch, server_environment(dir_));
    if (pid_ > 0 && wait_for_log("Quorvane luistert op", 120s)) port_ = port_from_manifest();
}

ServerProgram::~ServerProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (log_fd_ >= 0) ::close(log_fd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void ServerProgram::start(const Launch& launch, const std::vector<std::string>& environment) {
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string program = QUORVANE_PROGRAM;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        // Only calls that are safe between fork and exec.
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);  // nothing of this process's own
        const rlimit limit{launch.soft, launch.hard};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        for (int i = 0; i < launch.inherited; ++i) ::open("/dev/null", O_RDONLY);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    log_fd_ = out[0];
    reader_ = std::thread([this] { read_log(); });
}

void ServerProgram::read_log() {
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

bool ServerProgram::wait_for_log(const std::string& text, std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    grown_.wait_for(lock, within, [&] { return ended_ || log_.find(text) != std::string::npos; });
    return log_.find(text) != std::string::npos;
}

std::uint16_t ServerProgram::port_from_manifest() const {
    std::ifstream file(dir_ / "zolv" / "quorvane.json");
    const auto url = nlohmann::json::parse(file, nullptr, false).value("base_url", std::string());
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

TEST(DescriptorLimit, NewClientsAreAnsweredWhenIdleConnectionsGoBeyondWhatTheLimitAllows) {
    struct Case {
        const char* name;
        Launch launch;
        std::size_t idle;  // connections opened that send nothing
        bool runs_out;     // of descriptors, before its cap
    };
    const Case cases[] = {
        {"soft and hard limit 256", {256, 256}, 300, false},
        {"soft limit 256 under a hard limit of 512", {256, 512}, 600, false},
        {"200 of 256 descriptors held by what it inherited", {256, 256, 200}, 100, true},
    };
    const std::regex cap_line{R"(connection cap (\d+) instead of 2048: the limit of (\d+) open descriptors)"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProgram server{c.launch};
        ASSERT_NE(server.port(), 0) << server.log();
        std::smatch cap;
        const auto started = server.log();
        ASSERT_TRUE(std::regex_search(started, cap, cap_line)) << started;
        EXPECT_EQ(std::stoul(cap[2]), c.launch.hard) << "the soft limit was raised to the hard one";
        EXPECT_LT(std::stoul(cap[1]), c.idle);

        std::vector<std::unique_ptr<RawConnection>> idle;
        for (std::size_t i = 0; i < c.idle; ++i) idle.push_back(std::make_unique<RawConnection>(server.port()));
        for (int i = 0; i < 3; ++i) {
            RawConnection fresh{server.port()};
            ASSERT_TRUE(fresh.send("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n"));
            const auto reply = fresh.read_until("}", 20s);
            if (status_line(reply) != "HTTP/1.1 200 OK") {
                ADD_FAILURE() << "new client " << i << " was not answered: " << reply;
                break;
            }
        }
        const auto log = server.log();
        EXPECT_EQ(log.find("accept error"), std::string::npos) << log;
        EXPECT_EQ(log.find("no descriptor for a new connection") != std::string::npos, c.runs_out) << log;
    }
}

}  // namespace
}  // namespace quorvane::testing
