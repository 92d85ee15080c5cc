#include "station/LoginName.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace kp {

std::string LoginName() {
    // The account of the process first: USER is only what the session says, and a service or
    // a su'd shell may carry another's.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 && size < 65536 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0')
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user == nullptr ? std::string() : std::string(user);
}

} // namespace kp
