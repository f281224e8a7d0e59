#include <malloc.h>

#include <cstdio>

#include "common/log.hpp"
#include "web/startup.hpp"

namespace {

// Tells why the start failed on standard error; the process's exit status.
int start_failed(const quorvane::web::StartupFailure& failure) {
    std::fprintf(stderr, "%s: %s\n", failure.message.c_str(), failure.detail.c_str());
    return 1;
}

}  // namespace

int main() {
    // Blocks of 4 MiB or more (large replies, a password check's working memory)
    // get pages of their own, given back to the system when they are freed.
    // glibc would otherwise raise this threshold as such blocks are freed and
    // keep the later ones in its arenas, where a trim cannot always reach them
    // (the top of a thread's arena). Smaller ones, a body of a few MiB and the
    // record SQLite makes of it, come from memory the arenas have touched
    // before: fresh pages cost more on their first touch than the copy into them.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    quorvane::log::init_logging();
    const auto config = quorvane::web::config_from_env();
    if (!config) return start_failed(config.error());
    auto server = quorvane::web::start_server(*config);
    if (!server) return start_failed(server.error());
    (*server)->wait();
    std::fprintf(stderr, "serverfout: the runtime stopped\n");
    return 1;
}
