/*
 * Checks how a request's path, method and headers turn into a static file reply, against a small
 * directory tree on the real file system. Each test gets a new tree: a `root` that is served and
 * one file beside it that must stay out of reach. `get` resolves a GET request in a new
 * StaticFiles on that root, and the tests read the status, the headers and the optional file slice
 * from the reply. No socket takes part, so a slice is judged by its offset and length.
 */
#include "http/static_files.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "common/random.hpp"

namespace quorvane::http {
namespace {

namespace fs = std::filesystem;

class StaticFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix, 12 hex digits, keeps test processes that run side by side out of each
        // other's tree.
        base_ = fs::temp_directory_path() / ("quorvane-static-" + to_hex(random_bytes(6)));
        fs::create_directories(base_ / "root" / "sub");
        write(base_ / "root" / "index.html", "<h1>home</h1>");
        write(base_ / "root" / "app.css", "body{}");
        write(base_ / "root" / "sub" / "index.html", "sub");
        write(base_ / "root" / "a b.txt", "space");
        // Really exists next to `root`, so a not_found for a path that climbs to it cannot come
        // from a missing target.
        write(base_ / "secret.txt", "outside");
        // The link's own path lies inside `root` and only its target is outside, so a check of the
        // path text alone would let it through.
        fs::create_symlink(base_ / "secret.txt", base_ / "root" / "link.txt");
    }
    void TearDown() override { fs::remove_all(base_); }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

    StaticReply get(const std::string& path, std::vector<std::pair<http::field, std::string>> headers = {}) {
        http::HttpRequest req{http::verb::get, path, 11};
        for (auto& [f, v] : headers) req.set(f, v);
        return StaticFiles(base_ / "root").resolve(req, path);
    }

    fs::path base_;
};

TEST_F(StaticFilesTest, PathsNeverLeaveTheRoot) {
    // Besides plain dots these cover percent-encoded dots, slashes and backslashes, an encoded NUL
    // after a real name, an escape that is not hex and a path without its leading slash.
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/sub/../../secret.txt", "/..%2fsecret.txt",
                             "/..%5csecret.txt", "/sub%2f..%2f..%2fsecret.txt", "/link.txt", "/app.css%00",
                             "/%zz", "relative"}) {
        EXPECT_EQ(get(path).header.result(), http::status::not_found) << path;
    }
}

TEST_F(StaticFilesTest, DirectoriesServeTheirIndex) {
    EXPECT_EQ(StaticFiles(base_ / "root").locate("/")->filename(), "index.html");
    EXPECT_EQ(StaticFiles(base_ / "root").locate("/sub")->parent_path().filename(), "sub");
    EXPECT_EQ(get("/a%20b.txt").header.result(), http::status::ok);
    EXPECT_EQ(get("/missing.css").header.result(), http::status::not_found);
}

TEST_F(StaticFilesTest, ContentTypeByExtension) {
    EXPECT_EQ(get("/app.css").header[http::field::content_type], "text/css");
    EXPECT_EQ(get("/").header[http::field::content_type], "text/html");
    EXPECT_EQ(content_type_for("x.unknown"), "application/octet-stream");
}

TEST_F(StaticFilesTest, ByteRanges) {
    struct Case { std::string range; http::status status; std::string content_range; std::uint64_t offset, length; };
    // app.css holds the 6 bytes `body{}`, so its last offset is 5: `2-100` is cut to 2-5, 4 bytes,
    // while `6-` starts past the end. Several ranges or another unit give the whole file.
    const Case cases[] = {
        {"bytes=0-2", http::status::partial_content, "bytes 0-2/6", 0, 3},
        {"bytes=4-", http::status::partial_content, "bytes 4-5/6", 4, 2},
        {"bytes=-2", http::status::partial_content, "bytes 4-5/6", 4, 2},
        {"bytes=2-100", http::status::partial_content, "bytes 2-5/6", 2, 4},
        {"bytes=6-", http::status::range_not_satisfiable, "bytes */6", 0, 0},
        {"bytes=0-1,3-4", http::status::ok, "", 0, 6},
        {"items=0-1", http::status::ok, "", 0, 6},
    };
    for (const auto& c : cases) {
        auto reply = get("/app.css", {{http::field::range, c.range}});
        EXPECT_EQ(reply.header.result(), c.status) << c.range;
        EXPECT_EQ(reply.header[http::field::content_range], c.content_range) << c.range;
        // Length 0 marks the unsatisfiable case, which has no slice to compare.
        if (c.length) {
            ASSERT_TRUE(reply.file) << c.range;
            EXPECT_EQ(reply.file->offset, c.offset) << c.range;
            EXPECT_EQ(reply.file->length, c.length) << c.range;
        }
    }
}

TEST_F(StaticFilesTest, ConditionalRequests) {
    auto first = get("/app.css");
    std::string etag(first.header[http::field::etag]);
    std::string modified(first.header[http::field::last_modified]);
    EXPECT_EQ(get("/app.css", {{http::field::if_none_match, etag}}).header.result(), http::status::not_modified);
    EXPECT_EQ(get("/app.css", {{http::field::if_none_match, "\"other\""}}).header.result(), http::status::ok);
    EXPECT_EQ(get("/app.css", {{http::field::if_modified_since, modified}}).header.result(), http::status::not_modified);
    EXPECT_EQ(get("/app.css", {{http::field::if_modified_since, "Thu, 01 Jan 1970 00:00:00 GMT"}}).header.result(),
              http::status::ok);
}

TEST_F(StaticFilesTest, OnlyGetAndHead) {
    http::HttpRequest req{http::verb::post, "/app.css", 11};
    EXPECT_EQ(StaticFiles(base_ / "root").resolve(req, "/app.css").header.result(), http::status::method_not_allowed);
    http::HttpRequest head{http::verb::head, "/app.css", 11};
    auto reply = StaticFiles(base_ / "root").resolve(head, "/app.css");
    EXPECT_EQ(reply.header.result(), http::status::ok);
    // HEAD announces the 6 bytes a GET would send but carries no file.
    EXPECT_EQ(reply.header[http::field::content_length], "6");
    EXPECT_FALSE(reply.file);
}

}  // namespace
}  // namespace quorvane::http
