#pragma once
// Waits for what the server reports, never for a fixed time: a slow machine only
// makes the wait longer.
#include <chrono>
#include <functional>
#include <thread>

namespace quorvane::testing {

// Whether `holds` came true within `within`, asked every 20 ms.
inline bool eventually(const std::function<bool()>& holds, std::chrono::seconds within = std::chrono::seconds(60)) {
    for (auto end = std::chrono::steady_clock::now() + within; !holds();) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace quorvane::testing
