#pragma once
// The web tests' waits on what the server reports (support/eventually.hpp).
#include "support/eventually.hpp"
