#pragma once
// The server's announcement to the zolv family at start-up: where the discovery
// manifests are, and the server's own manifest once the listener is bound.
//
//   state->manifest_dir = api::manifest_directory(env("ZOLV_MANIFEST_DIR"), env("ProgramData"));
//   api::write_discovery_manifest(state->manifest_dir, address, bound_port);  // a failure is a WARN
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace quorvane::api {

std::filesystem::path manifest_directory(const std::optional<std::string>& zolv_manifest_dir,
                                         const std::optional<std::string>& program_data);

void write_discovery_manifest(const std::filesystem::path& dir, const boost::asio::ip::address& bound,
                              std::uint16_t port);

}  // namespace quorvane::api
