/*
 * Sends one HTTP request with libcurl and returns either the reply or an error that says whether a
 * reply head had arrived. perform checks method, address and headers before it creates a handle,
 * then runs the transfer while on_header and on_body fill an Exchange on its stack. A callback can
 * end the transfer early, and the flags it leaves there tell perform whether that was wanted or a
 * failure. send_http turns exceptions into errors, and send_http_on runs this blocking call on
 * another executor for coroutines.
 */
#include "outgoing/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <memory>

#include "common/ascii_case.hpp"
#include "common/blocking.hpp"

namespace quorvane::outgoing {
namespace {

namespace asio = boost::asio;

// RFC 9110 token: the characters of a method or header name.
bool is_token(std::string_view text) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               extra.find(c) != std::string_view::npos;
    });
}

// A CR or LF in a value would end the header line and begin another. Tab and bytes from 0x80 up
// are accepted.
bool is_header_value(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

// Leading and trailing C0 controls and spaces do not belong to an address.
std::string_view strip_c0_and_space(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // stripped as well.
    auto is_strippable = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_strippable(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_strippable(text.back())) text.remove_suffix(1);
    return text;
}

std::unexpected<HttpClientError> failure(std::string message, bool head_received = false) {
    return std::unexpected(HttpClientError{std::move(message), head_received});
}

// The static runs curl_global_init once, even when several threads make their first request
// together.
void global_init_once() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

// One overload per libcurl type lets the three smart pointers below share this deleter.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;

// An absolute http(s) address, parsed without guessing a scheme.
std::expected<UrlHandle, HttpClientError> parse_url(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url) return failure("out of memory");
    std::string address(strip_c0_and_space(text));
    // Flags of 0 make libcurl refuse an address without a scheme, such as "example.com/x".
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return failure("invalid address");
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return failure("invalid address");
    std::string scheme_text(scheme);
    curl_free(scheme);
    // libcurl's parser also accepts schemes such as ftp, so the two allowed ones are checked by
    // name.
    if (scheme_text != "http" && scheme_text != "https") return failure("unsupported scheme: " + scheme_text);
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return failure("invalid address");
    bool has_host = host[0] != '\0';
    curl_free(host);
    if (!has_host) return failure("invalid address");
    return url;
}

// Builds the header lines for libcurl. The list is a raw pointer until owned takes it over, so a
// return inside the loop must free it first.
std::expected<HeaderList, HttpClientError> header_list(const HttpClientRequest& request) {
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list as it was; list keeps
        // that pointer so it can still be freed.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown) list = grown;
        return grown != nullptr;
    };
    bool has_content_type = false;
    bool has_expect = false;
    bool ok = true;
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name)) {
            curl_slist_free_all(list);
            return failure("invalid header name: " + name);
        }
        if (!is_header_value(value)) {
            curl_slist_free_all(list);
            return failure("invalid header value for " + name);
        }
        has_content_type = has_content_type || equals_ignoring_ascii_case(name, "content-type");
        has_expect = has_expect || equals_ignoring_ascii_case(name, "expect");
        // "Name:" would remove the header; "Name;" sends it empty.
        ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
    }
    // libcurl's own additions we do not want: a form content type on bodies the
    // caller did not type, and the 100-continue round trip on large bodies.
    if (!has_content_type) ok = ok && append("Content-Type:");
    if (!has_expect) ok = ok && append("Expect:");
    // Takes ownership before ok is tested, so a half-built list is freed on the error path too.
    HeaderList owned(list);
    if (!ok) return failure("out of memory");
    return owned;
}

// What the callbacks collect during one exchange.
struct Exchange {
    // Zero means that only the head is wanted; on_header then stops the transfer.
    std::size_t max_reply_bytes = 0;
    int status = 0;
    HttpHeaders headers;
    std::string body;
    bool head_received = false;
    // Set when on_header itself ends the transfer, which libcurl reports as an error although the
    // reply is complete for the caller.
    bool stopped_after_head = false;
    bool body_too_long = false;
};

int status_of_line(std::string_view line) {
    // "HTTP/1.1 200 OK" or "HTTP/2 200"
    auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    auto rest = line.substr(space + 1);
    int status = 0;
    // Three digits are required: "200 OK" gives 200, while "2x0" stops after one digit and gives
    // 0, which on_header does not take for a final status.
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), status);
    return ec == std::errc{} && end == rest.data() + 3 ? status : 0;
}

// libcurl calls this once per header line, with data that is not null-terminated. Returning
// anything but length aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new response head (after a 1xx, the final one follows).
        exchange.status = status_of_line(line);
        // Drops the fields of an interim response, so the reply holds those of the final one.
        exchange.headers.clear();
    } else if (line.empty()) {
        // The empty line ends a head, but one with a 1xx status is followed by another: after "100
        // Continue" the function waits for the "200 OK".
        if (exchange.status >= 200) {
            exchange.head_received = true;
            if (exchange.max_reply_bytes == 0) {
                exchange.stopped_after_head = true;
                return 0;  // ends the transfer: the body is not wanted
            }
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        // A repeated name gets an entry of its own, in the order received; nothing is merged.
        exchange.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t length = size * count;
    // Tested before appending, so the body never grows past the limit. With a limit of 10 and 8
    // bytes held, 2 more fit, while 3 more end the transfer.
    if (exchange.body.size() + length > exchange.max_reply_bytes) {
        exchange.body_too_long = true;
        return 0;
    }
    exchange.body.append(data, length);
    return length;
}

// At least 1, because libcurl reads a timeout of 0 as its default, which for the whole transfer
// means no limit.
long as_millis(std::chrono::milliseconds value) { return static_cast<long>(std::max<std::int64_t>(value.count(), 1)); }

void set_method_and_body(CURL* curl, const HttpClientRequest& request) {
    // POST and PUT set a body even when it is empty, so that libcurl sends a length of 0 rather
    // than looking for data in its read callback.
    const bool sends_body = !request.body.empty() || request.method == "POST" || request.method == "PUT";
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (sends_body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl keeps this pointer without copying the bytes, so the request must stay unchanged
        // until the transfer ends. The size set above lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
}

HttpClientResult perform(const HttpClientRequest& request) {
    if (!is_token(request.method)) return failure("invalid method: " + request.method);
    auto url = parse_url(request.url);
    if (!url) return std::unexpected(url.error());
    auto headers = header_list(request);
    if (!headers) return std::unexpected(headers.error());

    global_init_once();
    // Declared after url and headers, so it is destroyed before them: the handle keeps pointers to
    // both.
    EasyHandle curl(curl_easy_init());
    if (!curl) return failure("could not create the HTTP client");

    Exchange exchange;
    exchange.max_reply_bytes = request.max_reply_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_CURLU, url->get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A redirect is handed back as its 3xx reply, so the request's headers and body are not sent
    // on to another address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name, in addition to the chain check above.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Connecting gets no more time than the whole call: limits of 10 s and 4 s give 4 s for both.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, as_millis(std::min(request.connect_timeout, request.total_timeout)));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, as_millis(request.total_timeout));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    set_method_and_body(h, request);

    CURLcode code = curl_easy_perform(h);
    // Stopping after the head on purpose also yields an error code, so that case goes on to the
    // normal reply. A body over the limit is told apart first, because libcurl would report just a
    // failed write.
    if (code != CURLE_OK && !exchange.stopped_after_head) {
        if (exchange.body_too_long)
            return failure("reply body longer than " + std::to_string(request.max_reply_bytes) + " bytes", true);
        // libcurl may leave the buffer empty; the general text for the code then stands in.
        std::string message = error_text[0] ? error_text : curl_easy_strerror(code);
        return failure(std::move(message), exchange.head_received);
    }
    // A transfer can end without an error code and still have brought no final head.
    if (!exchange.head_received) return failure("no response", false);
    return HttpClientReply{exchange.status, std::move(exchange.headers), std::move(exchange.body)};
}

}  // namespace

// Gives the first header of that name, ignoring case. The view points into this reply and must not
// outlive it.
std::optional<std::string_view> HttpClientReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_ascii_case(key, name)) return std::string_view(value);
    return std::nullopt;
}

HttpClientResult send_http(const HttpClientRequest& request) {
    try {
        return perform(request);
    } catch (const std::exception& e) {
        // Counts as no head received, even if the exception came after one had arrived.
        return failure(e.what());
    } catch (...) {
        return failure("unexpected failure");
    }
}

// Takes the request by value, so it lives in the coroutine frame while the lambda refers to it
// from the other executor. send_http holds a thread there until the transfer ends.
asio::awaitable<HttpClientResult> send_http_on(asio::any_io_executor blocking, HttpClientRequest request) {
    co_return co_await run_blocking(blocking, [&] { return send_http(request); });
}

}  // namespace quorvane::outgoing
