// The server's own manifest, written at start-up once the listener is bound.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_server.hpp"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which is not valid JSON, so a missing manifest fails the test that reads it.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Declare it before a server that writes into it: locals are destroyed in reverse order, so the
// server is gone before the directory is removed.
struct TempDir {
    fs::path path = make_temp_dir();
    ~TempDir() {
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, which would end
        // the program if it left a destructor.
        fs::remove_all(path, ignored);
    }
};

bool has_ipv6_loopback() {
    try {
        boost::asio::io_context io;
        // The constructor opens, binds and listens, and throws if one of these fails. Port 0 asks
        // for a free one, so the probe cannot clash with a running service.
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("::1"), 0});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TEST(DiscoveryManifest, AnnouncesTheBoundLoopbackAddressAndPort) {
    TestServer server;
    const auto text = slurp(server.dir() / "zolv" / "quorvane.json");
    auto manifest = nlohmann::json::parse(text);
    EXPECT_EQ(manifest.at("base_url"), "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(manifest.at("app"), "quorvane");
    EXPECT_EQ(manifest.at("contract"), (nlohmann::json{{"min", "1.0"}, {"max", "1.0"}}));
    // Checked on the raw text, because nlohmann::json sorts members by name and the parsed value
    // no longer shows the order in which they were written.
    EXPECT_TRUE(text.starts_with("{\n  \"app\": \"quorvane\",\n  \"app_version\": \"0.2.0\",\n")) << text;
}

TEST(DiscoveryManifest, AnnouncesIpv6InBrackets) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    // The callback adjusts the configuration before the server starts. In the URL an IPv6 address
    // needs brackets to keep its colons apart from the one before the port.
    TestServer server([](web::StartupConfig& config) { config.bind = "::1"; });
    auto manifest = nlohmann::json::parse(slurp(server.dir() / "zolv" / "quorvane.json"));
    EXPECT_EQ(manifest.at("base_url"), "http://[::1]:" + std::to_string(server.port()));
}

TEST(DiscoveryManifest, LeavesTheTargetOfALinkNamedLikeTheManifestAlone) {
    TempDir outside;
    fs::create_directories(outside.path / "zolv");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the link is made.
    std::ofstream(outside.path / "precious.txt") << "keep me";
    fs::create_symlink(outside.path / "precious.txt", outside.path / "zolv" / "quorvane.json");

    TestServer server([&](web::StartupConfig& config) { config.manifest_dir = (outside.path / "zolv").string(); });
    EXPECT_EQ(slurp(outside.path / "precious.txt"), "keep me");
    // Reading follows links. Since the target still says "keep me", finding the manifest under
    // this name means that the link itself was replaced.
    auto manifest = nlohmann::json::parse(slurp(outside.path / "zolv" / "quorvane.json"));
    EXPECT_EQ(manifest.at("base_url"), "http://127.0.0.1:" + std::to_string(server.port()));
}

TEST(DiscoveryManifest, ADirectoryThatCannotBeMadeIsAWarningAndTheServerServes) {
    TempDir outside;
    // A plain file in the place of a parent directory makes it impossible to create the directory
    // below it.
    std::ofstream(outside.path / "file") << "";
    // Must exist before the server, since the warning is logged while it starts.
    LogCapture log;
    TestServer server([&](web::StartupConfig& config) { config.manifest_dir = (outside.path / "file" / "zolv").string(); });
    EXPECT_NE(log.text().find(" WARN quorvane: Kon zolv discovery-manifest niet schrijven: "), std::string::npos)
        << log.text();
    EXPECT_EQ(server.get("/api/v1/health").status, 200);
}

TEST(DiscoveryManifest, SiblingsReadingWhileServersRewriteItAlwaysGetAWholeManifest) {
    TempDir shared;
    const auto file = shared.path / "quorvane.json";
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0, broken = 0;
    std::thread sibling([&] {
        while (!done) {
            // The thread may run before the first server has written anything; a file that is not
            // there yet does not count as broken.
            if (!fs::exists(file)) continue;
            if (!nlohmann::json::accept(slurp(file))) ++broken;
            ++reads;
        }
    });
    // Each round starts another server on the same directory and stops it at the end of the round,
    // so the file is rewritten while the other thread keeps reading.
    for (int i = 0; i < 4; ++i) {
        TestServer server([&](web::StartupConfig& config) { config.manifest_dir = shared.path.string(); });
        EXPECT_EQ(nlohmann::json::parse(slurp(file)).at("base_url"), "http://127.0.0.1:" + std::to_string(server.port()));
    }
    done = true;
    sibling.join();
    // Without at least one read, the check for broken ones would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0);
}

}  // namespace
}  // namespace quorvane::testing
