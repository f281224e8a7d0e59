/*
 * Forwards both start-up calls unchanged to the discovery area. The path that manifest_directory
 * returns is the directory write_discovery_manifest takes, so the two are called in that order.
 */
#include "api/announce.hpp"

#include "discovery/service.hpp"

namespace quorvane::api {

std::filesystem::path manifest_directory(const std::optional<std::string>& zolv_manifest_dir,
                                         const std::optional<std::string>& program_data) {
    return discovery::manifest_dir(zolv_manifest_dir, program_data);
}

void write_discovery_manifest(const std::filesystem::path& dir, const boost::asio::ip::address& bound,
                              std::uint16_t port) {
    discovery::write_discovery_manifest(dir, bound, port);
}

}  // namespace quorvane::api
