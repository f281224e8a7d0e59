#pragma once
// Captures every log event (all levels, no colour) while it lives; the previous
// output goes back to standard output afterwards.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/log.hpp"

namespace quorvane::testing {

class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) {
        if (!file_) throw std::runtime_error("tmpfile failed");
        log::install(log::Filter{{{"", log::Level::trace}}}, false, file_);
    }
    ~LogCapture() {
        log::install(log::Filter{{{"", log::Level::info}}}, false, stdout);
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    std::FILE* file_;
};

}  // namespace quorvane::testing
