#include "web/connection_guard.hpp"

#include <sys/ioctl.h>

#include "web/env_config.hpp"

namespace quorvane::web {

namespace {

// Whether bytes wait unread in the socket `fd`. Safe from any thread: asking is
// all it does. A socket closed meanwhile belongs to a connection that is leaving;
// whatever holds its number then answers for it, which changes nothing that lasts.
bool bytes_unread(int fd) {
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
}

std::string connection_name(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    return "connection from " + (ec ? std::string("an unknown peer") : address_text(peer.address(), peer.port()));
}

}  // namespace

ConnectionGuard::ConnectionGuard(boost::asio::ip::tcp::socket socket, ConnectionTable& table,
                                 ConnectionTable::Handle slot)
    : table_(table),
      stream_(std::move(socket)),
      name_(connection_name(stream_.socket())),
      clock_(ConnectionClock::start(stream_.socket(), name_)),
      slot_(std::move(slot)) {
    if (!slot_) return;
    slot_->attach(
        [clock = clock_](ConnectionTable::Eviction how) {
            how == ConnectionTable::Eviction::at_once ? clock->close_soon() : clock->interrupt_soon();
        },
        [fd = stream_.socket().native_handle()] { return bytes_unread(fd); });
}

std::unique_ptr<ConnectionTable::Lingering> ConnectionGuard::linger() {
    return table_.linger([clock = clock_] { clock->close_soon(); });
}

ConnectionGuard::~ConnectionGuard() {
    slot_.reset();
    clock_->stop();
}

}  // namespace quorvane::web
