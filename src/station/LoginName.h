#pragma once

#include <string>

namespace kp {

// The name the user logged in with, as the system gives it (UTF-8); empty when it tells none.
// Unchecked: a caller that records it checks it first.
std::string LoginName();

} // namespace kp
