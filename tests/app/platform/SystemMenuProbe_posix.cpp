/*
 * Reports that no platform here has a native menu, so the test skips itself.
 */
#include "app/SystemMenuProbe.h"

namespace kp::testsupport {

const char* NativeWindowPlatform() {
    return nullptr;
}

std::vector<SystemMenuEntry> SystemMenuEntries(QWidget&) {
    return {};
}

void ChooseSystemCommand(QWidget&, unsigned) {}

} // namespace kp::testsupport
