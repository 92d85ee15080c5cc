#pragma once

#include <functional>

class QWidget;

namespace kp {

// Appends a separator and the About entry (command id, text from string resource textId) to
// the window's system menu, and calls onAbout when the entry is chosen. Changes nothing where
// the window has no system menu of its own to extend, or the text is empty. Returns whether
// the entry was added.
bool AddAboutToSystemMenu(QWidget& window, int commandId, int textId,
                          std::function<void()> onAbout);

} // namespace kp
