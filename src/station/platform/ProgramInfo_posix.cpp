#include "station/ProgramInfo.h"

namespace kp {

// ELF files carry no version resource: the version built into the code stands.
std::string ReadVersionResource() {
    return {};
}

} // namespace kp
