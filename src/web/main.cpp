#include <cstdio>

#include "common/log.hpp"
#include "web/startup.hpp"

int main() {
    quorvane::log::init_logging();
    auto server = quorvane::web::start_server(quorvane::web::config_from_env());
    if (!server) {
        std::fprintf(stderr, "%s: %s\n", server.error().message.c_str(), server.error().detail.c_str());
        return 1;
    }
    (*server)->wait();
    std::fprintf(stderr, "serverfout: the runtime stopped\n");
    return 1;
}
