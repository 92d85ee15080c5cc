/*
 * Reads and drives a window's Win32 system menu through its native handle, so the test sees the
 * real entries and commands reach the window as ordinary messages.
 */
#include "app/SystemMenuProbe.h"

#include <QWidget>

#include <windows.h>

namespace kp::testsupport {

const char* NativeWindowPlatform() {
    return "windows";
}

std::vector<SystemMenuEntry> SystemMenuEntries(QWidget& window) {
    std::vector<SystemMenuEntry> entries;
    const HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(window.winId()), FALSE);
    if (menu == nullptr)
        return entries;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = static_cast<UINT>(std::size(text));
        // TRUE looks the item up by position, since separators have no id to search by.
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        SystemMenuEntry entry;
        entry.id = info.wID;
        entry.separator = (info.fType & MFT_SEPARATOR) != 0;
        for (const wchar_t* c = text; *c; ++c)
            entry.text += static_cast<char16_t>(*c);
        entries.push_back(entry);
    }
    return entries;
}

// Posting returns before the command is handled, so a modal box it opens cannot block the caller.
void ChooseSystemCommand(QWidget& window, unsigned id) {
    ::PostMessageW(reinterpret_cast<HWND>(window.winId()), WM_SYSCOMMAND, id, 0);
}

} // namespace kp::testsupport
