#include "app/SystemMenu.h"

namespace kp {

// The window manager owns the window menu on X11 and Wayland: there is nothing to extend.
bool AddAboutToSystemMenu(QWidget&, int, int, std::function<void()>) {
    return false;
}

} // namespace kp
