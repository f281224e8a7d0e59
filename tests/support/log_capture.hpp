#pragma once
// Captures every log event (all levels, no colour) while it lives; the previous
// output goes back to standard output afterwards.
//
// A thread that read the logger before the capture ended (a server's pool thread,
// a connection still being served) may write its line after the capture is gone:
// the capture's file therefore stays open until the process ends, as the log keeps
// the loggers it replaced, and such a line goes into a file nobody reads.
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/log.hpp"

namespace quorvane::testing {

class LogCapture {
public:
    LogCapture() : file_(kept_open(std::tmpfile())) {
        log::install(log::Filter{{{"", log::Level::trace}}}, false, file_);
    }
    ~LogCapture() { log::install(log::Filter{{{"", log::Level::info}}}, false, stdout); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What was logged so far; a line written meanwhile waits (the lock of the
    // stream, which the log takes for every line).
    std::string text() const {
        flockfile(file_);
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        funlockfile(file_);
        return out;
    }

private:
    // Keeps `file` open for the rest of the process (reachable, so no leak).
    static std::FILE* kept_open(std::FILE* file) {
        if (!file) throw std::runtime_error("tmpfile failed");
        static std::mutex mutex;
        static auto& files = *new std::vector<std::FILE*>;
        std::lock_guard lock(mutex);
        files.push_back(file);
        return file;
    }

    std::FILE* file_;
};

}  // namespace quorvane::testing
