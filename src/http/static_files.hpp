#pragma once
// The static front end: files under one root directory, never outside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <boost/beast/http.hpp>

#include "http/message.hpp"

namespace quorvane::http {

namespace beast_http = boost::beast::http;

// A byte span of a file to send after the header.
struct FileSpan {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct StaticReply {
    beast_http::response_header<> header;
    std::optional<FileSpan> file;  // absent: the reply has an empty body
};

class StaticFiles {
public:
    explicit StaticFiles(std::filesystem::path root) : root_(std::move(root)) {}

    // Answers a request from the file system. Blocking: run it off the I/O threads.
    StaticReply resolve(const http::HttpRequest& request, std::string_view raw_path) const;

    // The file under the root that a raw request path names, if any.
    std::optional<std::filesystem::path> locate(std::string_view raw_path) const;

    static constexpr std::size_t chunk_size = 65536;

private:
    std::filesystem::path root_;
};

// Content type by file extension.
std::string_view content_type_for(const std::filesystem::path& path);

}  // namespace quorvane::http
