#pragma once
// A function that returns a view into its argument has, beside itself, an
// overload for a temporary string that returns an owning copy:
//
//     std::string_view f(std::string_view text);
//     template <TemporaryString S>
//     std::string f(S&& text) { return std::string(f(std::string_view(text))); }
//
// so that `const auto x = f(call_returning_a_string());` holds a string of its
// own instead of a view into one that died at the end of its statement. Named
// strings, views and literals still reach the function taking the view.
#include <concepts>
#include <string>

namespace quorvane {

// A std::string given as an rvalue through a forwarding reference `S&&`.
template <class S>
concept TemporaryString = std::same_as<S, std::string>;

}  // namespace quorvane
