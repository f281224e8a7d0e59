#pragma once
// The rows of access's tables as its stores read them and its services hand them
// on.
#include <string>

namespace quorvane::access {

// A row of table `companies`, as far as it is read here.
struct Company {
    std::string id;
    std::string name;
};

}  // namespace quorvane::access
