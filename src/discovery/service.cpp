/*
 * Writes manifests as JSON files in a directory and reads them back. Writing runs from the bound
 * address through announced_base_url and own_manifest to write_manifest, which puts the finished
 * file in place with a rename. For lookups, find_manifest filters what read_manifests collects.
 * Nothing is cached between calls, so each lookup lists the directory and parses its manifests
 * again.
 */
#include "discovery/service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/files.hpp"
#include "common/log.hpp"

namespace quorvane::discovery {
namespace {

// The whole file, or nullopt when it cannot be opened or read (a directory
// named like a manifest included).
std::optional<std::string> read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is no failure, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file, below zero a real failure. A directory opens read-only
        // without error and is refused only here, by its first read.
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::expected<void, std::string> write_manifest(const std::filesystem::path& dir, const AppManifest& manifest) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected("create directory " + dir.string() + ": " + ec.message());

    const auto target = dir / (manifest.app + ".json");
    // Not a *.json name, so readers skip it while it is being written.
    const auto temporary = temporary_beside(target);
    // A link named like the manifest is replaced, never followed.
    const auto written = write_then_rename(temporary, target, manifest_text(manifest),
                                           {.access = FileAccess::world_readable, .existing = ExistingTarget::replace});
    if (!written) return std::unexpected(describe(written.error()));
    return {};
}

std::vector<AppManifest> read_manifests(const std::filesystem::path& dir) {
    std::vector<AppManifest> found;
    std::error_code ec;
    std::filesystem::directory_iterator entries(dir, ec);
    if (ec) return found;
    // The increment reports through ec instead of throwing: a listing that fails halfway ends the
    // loop, and the manifests found so far are returned.
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!is_manifest_name(it->path().filename())) continue;
        auto text = read_file(it->path());
        if (!text) continue;
        if (auto manifest = parse_manifest(*text)) found.push_back(std::move(*manifest));
    }
    return found;
}

std::optional<AppManifest> find_manifest(const std::filesystem::path& dir, std::string_view app) {
    // The vector is a temporary that lives until the loop ends, so the match can be moved out of
    // it instead of copied.
    for (auto& manifest : read_manifests(dir))
        if (manifest.app == app) return std::move(manifest);
    return std::nullopt;
}

std::string announced_base_url(const boost::asio::ip::address& bound, std::uint16_t port) {
    const std::string port_text = std::to_string(port);
    const bool ipv4_loopback = bound.is_v4() && bound.to_v4() == boost::asio::ip::address_v4::loopback();
    if (ipv4_loopback || bound.is_unspecified()) return "http://127.0.0.1:" + port_text;
    if (bound.is_v6()) return "http://[" + bound.to_string() + "]:" + port_text;
    return "http://" + bound.to_string() + ":" + port_text;
}

void write_discovery_manifest(const std::filesystem::path& dir, const boost::asio::ip::address& bound,
                              std::uint16_t port) {
    auto written = write_manifest(dir, own_manifest(announced_base_url(bound, port)));
    if (!written) log::warn("quorvane", "Kon zolv discovery-manifest niet schrijven: {}", written.error());
}

}  // namespace quorvane::discovery
