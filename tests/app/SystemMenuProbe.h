#pragma once

#include <string>
#include <vector>

class QWidget;

namespace kp::testsupport {

struct SystemMenuEntry {
    unsigned id = 0;
    std::u16string text;
    bool separator = false;
};

// The Qt platform whose windows have a system menu of their own, or nullptr where none has.
const char* NativeWindowPlatform();
// The entries of the window's system menu, in order; empty where it has none.
std::vector<SystemMenuEntry> SystemMenuEntries(QWidget& window);
// Chooses a system-menu command as the user would.
void ChooseSystemCommand(QWidget& window, unsigned id);

} // namespace kp::testsupport
