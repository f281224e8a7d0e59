// The discovery manifest: its text, its strict reader, the directory, and the
// writer that replaces the file without ever exposing a part of it.
#include "discovery/service.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvane::discovery {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is closed on return, so the next step of a test sees the complete text.
void put(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class TempDir {
public:
    TempDir() : path_(testing::make_temp_dir()) {}
    ~TempDir() {
        std::error_code ignored;
        // An error while cleaning up is dropped, since an exception leaving a destructor would end
        // the program.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A valid manifest of another application. Tests use it whole, cut it short or add text around it
// to make their variants.
const std::string palomesh =
    R"({"app":"palomesh","app_version":"3.1","base_url":"http://127.0.0.1:9/",)"
    R"("contract":{"min":"1.0","max":"2.0"},"capabilities":["book"]})";

TEST(ContractVersion, ReadsMajorDotMinorAndNamesTheWholeInputInItsErrors) {
    struct Case {
        std::string text;
        std::string expected;  // the version's text, or the error message
    };
    // The text is split at the first dot: "1.2.3" has major 1 and the unusable minor "2.3", while
    // ".5" has an empty major. Each number may run to 65535. Leading zeros and a plus sign are
    // accepted and vanish in the output, so "01.02" reads back as "1.2"; a minus sign or a space
    // is refused.
    const std::vector<Case> cases = {
        {"1.0", "1.0"},
        {"01.02", "1.2"},
        {"+1.+0", "1.0"},
        {"0.65535", "0.65535"},
        {"1", "invalid contract version: 1"},
        {".5", "invalid major in contract version: .5"},
        {"65536.0", "invalid major in contract version: 65536.0"},
        {"-1.0", "invalid major in contract version: -1.0"},
        {"1.", "invalid minor in contract version: 1."},
        {"1.2.3", "invalid minor in contract version: 1.2.3"},
        {"1. 2", "invalid minor in contract version: 1. 2"},
    };
    for (const auto& c : cases) {
        auto read = parse_contract_version(c.text);
        // Puts success and failure into one string, so a single column of the table can hold
        // either the version or the error.
        EXPECT_EQ(read ? contract_version_text(*read) : read.error(), c.expected) << c.text;
    }
}

TEST(ManifestText, IsTheTenLinePrettyFormWithoutAFinalLineFeed) {
    EXPECT_EQ(manifest_text(own_manifest("http://127.0.0.1:8090")),
              "{\n"
              "  \"app\": \"quorvane\",\n"
              "  \"app_version\": \"0.2.0\",\n"
              "  \"base_url\": \"http://127.0.0.1:8090\",\n"
              "  \"contract\": {\n"
              "    \"min\": \"1.0\",\n"
              "    \"max\": \"1.0\"\n"
              "  },\n"
              "  \"capabilities\": []\n"
              "}");
    AppManifest other{"x\"\x01/\xc3\xa9", "1", "u", {{1, 2}, {3, 4}}, {"a", "b"}};
    EXPECT_EQ(manifest_text(other),
              "{\n  \"app\": \"x\\\"\\u0001/\xc3\xa9\",\n  \"app_version\": \"1\",\n  \"base_url\": \"u\",\n"
              "  \"contract\": {\n    \"min\": \"1.2\",\n    \"max\": \"3.4\"\n  },\n"
              "  \"capabilities\": [\n    \"a\",\n    \"b\"\n  ]\n}");
    EXPECT_EQ(parse_manifest(manifest_text(other)), other);
}

TEST(ParseManifest, AcceptsOnlyTheFiveMembersInObjectOrArrayForm) {
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    // The array form depends on position: app, app_version, base_url, contract, capabilities, with
    // the contract as [min, max]. The object form goes by name, so order is free and unknown
    // members are ignored, but a repeated or missing one is refused.
    const std::vector<Case> cases = {
        {"object with extra members", R"({"extra":null,"capabilities":[],"contract":{"max":"+2.0","x":1,"min":"01.02"},)"
                                      R"("base_url":"","app_version":"","app":"palomesh"})", true},
        {"array form", R"(["palomesh","1","u",["1.0","1.0"],[]])", true},
        {"blank lines around", "\r\n\t " + palomesh + "\n\n", true},
        {"byte-order mark", "\xef\xbb\xbf" + palomesh, false},
        {"a second value after it", palomesh + "{}", false},
        {"capabilities null", R"(["palomesh","1","u",["1.0","1.0"],null])", false},
        {"a number among the capabilities", R"(["palomesh","1","u",["1.0","1.0"],[1]])", false},
        {"contract without max", R"(["palomesh","1","u",{"min":"1.0"},[]])", false},
        {"min as a number", R"(["palomesh","1","u",{"min":1.0,"max":"1.0"},[]])", false},
        {"a bad version", R"(["palomesh","1","u",["1","1.0"],[]])", false},
        {"repeated member", R"({"app":"a","app":"b","app_version":"1","base_url":"u","contract":["1.0","1.0"],)"
                            R"("capabilities":[]})", false},
        {"array too short", R"(["palomesh","1","u",["1.0","1.0"]])", false},
        {"array too long", R"(["palomesh","1","u",["1.0","1.0"],[],1])", false},
        {"not UTF-8", "[\"pal\xff\",\"1\",\"u\",[\"1.0\",\"1.0\"],[]]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_manifest(c.text).has_value(), c.accepted) << c.name;
    // Acceptance alone does not show that the values were read properly. In the first case max
    // comes before min in the text, and "01.02" and "+2.0" must still end up as 1.2 and 2.0 in the
    // right places.
    auto read = parse_manifest(cases[0].text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->contract, (ContractRange{{1, 2}, {2, 0}}));
}

TEST(ManifestDir, TakesTheVariablesAsTheyStand) {
    struct Case {
        // Empty and absent differ: an empty first variable is used as it is and gives an empty
        // path, while only an absent one passes the choice on to the second. The value "\xff",
        // which is not valid UTF-8, counts as absent.
        std::optional<std::string> zolv;
        std::optional<std::string> program_data;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {" rel/dir ", "D:\\Data", " rel/dir "},
        {"", "/pd", ""},
        {std::nullopt, "/srv/data", "/srv/data/Zolv"},
        {std::nullopt, "", "Zolv"},
        {"\xff", std::nullopt, "/var/lib/zolv"},
        {std::nullopt, std::nullopt, "/var/lib/zolv"},
    };
    for (const auto& c : cases) EXPECT_EQ(manifest_dir(c.zolv, c.program_data), c.expected) << c.expected;
}

TEST(AnnouncedBaseUrl, NamesLoopbackForTheAnyAddressesElseTheBoundAddress) {
    struct Case {
        std::string bound;
        std::string expected;
    };
    // An any-address says where to listen and is no destination for a client, so loopback is
    // announced instead. That holds for "::" too, which becomes the IPv4 loopback address and not
    // [::1].
    const std::vector<Case> cases = {
        {"127.0.0.1", "http://127.0.0.1:8090"}, {"0.0.0.0", "http://127.0.0.1:8090"},
        {"::", "http://127.0.0.1:8090"},        {"::1", "http://[::1]:8090"},
        {"192.168.1.5", "http://192.168.1.5:8090"}, {"fd00::7", "http://[fd00::7]:8090"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(announced_base_url(boost::asio::ip::make_address(c.bound), 8090), c.expected) << c.bound;
}

TEST(ReadManifests, ReadsExactlyTheValidJsonFiles) {
    TempDir dir;
    // All five hold the same valid text, so only the name decides. "b.JSON" fails on its case, and
    // ".json" has no extension at all to std::filesystem, which leaves a.json and c.tar.json.
    for (std::string name : {"a.json", "b.JSON", ".json", "c.tar.json", "d.txt"}) put(dir.path() / name, palomesh);
    // The first 20 characters stop inside the second member's name, so the extension fits but the
    // content does not parse.
    put(dir.path() / "broken.json", palomesh.substr(0, 20));
    // A directory with a fitting name must be passed over and not make the whole listing fail.
    fs::create_directory(dir.path() / "sub.json");
    EXPECT_EQ(read_manifests(dir.path()).size(), 2u);
    EXPECT_TRUE(read_manifests(dir.path() / "missing").empty());
    EXPECT_TRUE(read_manifests("").empty());

    // The base URL comes back with its final slash, just as written. The app name has to match
    // exactly, including case and trailing space.
    EXPECT_EQ(find_manifest(dir.path(), "palomesh")->base_url, "http://127.0.0.1:9/");
    EXPECT_FALSE(find_manifest(dir.path(), "Palomesh"));
    EXPECT_FALSE(find_manifest(dir.path(), "palomesh "));
}

TEST(WriteManifest, CreatesTheDirectoryAndReplacesTheFileWhole) {
    TempDir dir;
    const auto where = dir.path() / "a" / "b";
    // The first manifest is much longer than the second, so writing over it in place without
    // truncating would leave old text at the end and fail the comparison.
    AppManifest manifest = own_manifest(std::string(500, 'x'));
    ASSERT_TRUE(write_manifest(where, manifest));
    manifest.base_url = "http://127.0.0.1:1";
    ASSERT_TRUE(write_manifest(where, manifest));
    EXPECT_EQ(slurp(where / "quorvane.json"), manifest_text(manifest));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"quorvane.json"});  // no temporary file left behind
}

TEST(WriteManifest, ReplacesALinkNamedLikeTheManifestAndLeavesItsTargetAlone) {
    TempDir dir;
    const auto target = dir.path() / "precious.txt";
    put(target, "keep me");
    fs::create_directory(dir.path() / "zolv");
    fs::create_symlink(target, dir.path() / "zolv" / "quorvane.json");

    ASSERT_TRUE(write_manifest(dir.path() / "zolv", own_manifest("http://127.0.0.1:1")));
    EXPECT_EQ(slurp(target), "keep me");
    // is_symlink looks at the entry itself and does not follow it, so this shows that a regular
    // entry has taken the link's place.
    EXPECT_FALSE(fs::is_symlink(dir.path() / "zolv" / "quorvane.json"));
    EXPECT_EQ(parse_manifest(slurp(dir.path() / "zolv" / "quorvane.json")), own_manifest("http://127.0.0.1:1"));
}

TEST(WriteManifest, ReportsADirectoryThatCannotBeMade) {
    TempDir dir;
    put(dir.path() / "file", "");
    auto written = write_manifest(dir.path() / "file" / "zolv", own_manifest("u"));
    ASSERT_FALSE(written);
    // The error has to name the directory that could not be made.
    EXPECT_NE(written.error().find("file/zolv"), std::string::npos) << written.error();
}

TEST(WriteManifest, AReaderNeverMeetsAPartOfTheFile) {
    TempDir dir;
    // Written once before the reader starts, so the file exists from its first read. An empty read
    // therefore counts as broken, which also catches a moment without the file.
    ASSERT_TRUE(write_manifest(dir.path(), own_manifest("http://127.0.0.1:1")));
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0, broken = 0;
    std::thread reader([&] {
        while (!done) {
            std::string text = slurp(dir.path() / "quorvane.json");
            if (!nlohmann::json::accept(text)) ++broken;
            ++reads;
        }
    });
    // The length varies on purpose: i % 7 * 300 gives 0, 300, up to 1800 digits and then 0 again,
    // so a mix of old and new content would hardly parse as JSON.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(write_manifest(dir.path(), own_manifest("http://127.0.0.1:" + std::string(i % 7 * 300, '9'))));
    done = true;
    // The counters are final only once the reader has finished.
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0);
}

}  // namespace
}  // namespace quorvane::discovery
