#pragma once
// A plain TCP client for the listener's protocol tests: it sends exactly the bytes
// it is given and reads with a time-out, so that a test can stop half-way through
// a request, wait for an interim reply, or not read at all.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvane::testing {

// How long a read waits for a byte unless told otherwise: long enough for a server
// built with a sanitizer on a busy machine, so that a reply that does not come
// within it is a request left unanswered, never a slow machine.
inline constexpr std::chrono::milliseconds whole_reply_patience = std::chrono::seconds(60);

class RawConnection {
public:
    // `receive_buffer`: a small kernel receive buffer (set before connecting), so
    // that a client that does not read holds the server's write back quickly.
    explicit RawConnection(std::uint16_t port, int receive_buffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False when the peer no longer takes bytes.
    bool send(std::string_view bytes);
    // Sends `piece` `times` over, as fast as the peer takes it, until it takes no
    // more; the bytes sent.
    std::size_t send_repeated(std::string_view piece, std::size_t times);
    // Reads until `marker` has arrived, the peer closes, or `patience` passes
    // without a byte; returns everything read so far.
    std::string read_until(std::string_view marker, std::chrono::milliseconds patience = whole_reply_patience);
    // Reads until the peer closes (or `patience` passes without a byte).
    std::string read_to_end(std::chrono::milliseconds patience = whole_reply_patience);
    // Reads at most `most` bytes, those that arrive within `patience`; how many came.
    std::size_t read_at_most(std::size_t most, std::chrono::milliseconds patience = whole_reply_patience);
    // Everything read so far.
    const std::string& received() const { return received_; }
    // Forgets the first `bytes` read (a reply taken whole), so that a long run keeps little.
    void forget(std::size_t bytes) { received_.erase(0, bytes); }
    // Resizes the kernel receive buffer (a slow reader that starts reading fast).
    void set_receive_buffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }
    // The port of this end of the connection, by which the server's log names it.
    std::uint16_t local_port() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    // Closes this side for sending: the peer reads what was sent, then its end.
    void close_sending() { ::shutdown(fd_, SHUT_WR); }
    // After close_sending: whether the peer's kernel has taken everything sent and
    // the end (this side waits for the peer's own close, FIN_WAIT2).
    bool sending_closed_and_taken() const {
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_FIN_WAIT2;
    }
    // Whether the peer has closed its side (after what was read).
    bool closed() const { return closed_; }
    // Whether the connection ended with a reset rather than the peer's orderly close.
    bool reset() const { return reset_; }

private:
    bool read_some(std::chrono::milliseconds patience, std::size_t most = 16384);

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
    bool reset_ = false;
};

// The first line of a reply as it came.
inline std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
// The body of a reply as it came (what follows its head).
inline std::string body_of(const std::string& reply) {
    const auto head_end = reply.find("\r\n\r\n");
    return head_end == std::string::npos ? "" : reply.substr(head_end + 4);
}

inline RawConnection::RawConnection(std::uint16_t port, int receive_buffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("connect failed");
    }
}

inline RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

inline bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

inline std::size_t RawConnection::send_repeated(std::string_view piece, std::size_t times) {
    std::size_t sent = 0;
    for (std::size_t i = 0; i < times && send(piece); ++i) sent += piece.size();
    return sent;
}

inline bool RawConnection::read_some(std::chrono::milliseconds patience, std::size_t most) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(patience.count())) <= 0) return false;
    char chunk[16384];
    auto n = ::recv(fd_, chunk, std::min(most, sizeof chunk), 0);
    if (n <= 0) {
        closed_ = true;
        reset_ = n < 0 && errno == ECONNRESET;
        return false;
    }
    received_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

inline std::string RawConnection::read_until(std::string_view marker, std::chrono::milliseconds patience) {
    std::size_t from = 0;  // where the marker may still begin
    while (received_.find(marker, from) == std::string::npos) {
        from = received_.size() >= marker.size() ? received_.size() - marker.size() + 1 : 0;
        if (!read_some(patience)) break;
    }
    return received_;
}

inline std::size_t RawConnection::read_at_most(std::size_t most, std::chrono::milliseconds patience) {
    const auto before = received_.size();
    read_some(patience, most);
    return received_.size() - before;
}

inline std::string RawConnection::read_to_end(std::chrono::milliseconds patience) {
    while (read_some(patience)) {
    }
    return received_;
}

}  // namespace quorvane::testing
