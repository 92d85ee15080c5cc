#pragma once

#include <optional>
#include <string>

namespace kp {

enum class MessageButtons { Ok, OkCancel };
enum class MessageIcon { None, Information, Question };

// One message box as the operator sees it. The caption is shown as given, also when empty.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// Everything a command or dialog asks of the operator outside its own window: message
// boxes and file choosers. The program hands in the Qt implementation; tests hand in a
// scripted one and so run the real dialogs without a human. Texts are UTF-8.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // The program's own notices: caption "KelvanePlus", information icon, OK.
    virtual void ShowMessage(const std::string& text) = 0;
    // true when the operator confirms (Yes / OK).
    virtual bool Confirm(const std::string& text) = 0;
    // A box whose text, caption, buttons and icon are fixed by the caller; true on OK.
    // Prompts that cannot show a caption or an icon fall back to the two calls above.
    virtual bool ShowMessageBox(const MessageBoxRequest& box) {
        if (box.buttons == MessageButtons::Ok) {
            ShowMessage(box.text);
            return true;
        }
        return Confirm(box.text);
    }
    // filter in Qt's "描述(*.ext)" form, marked KP_TR_NOOP("UserPrompts", ...) where it is
    // written: the prompts show it in the chosen language. defaultSuffix without dot.
    // nullopt = cancelled.
    virtual std::optional<std::string> ChooseFileToOpen(const std::string& filter,
                                                        const std::string& defaultSuffix) = 0;
    // Asks before overwriting an existing file. nullopt = cancelled.
    virtual std::optional<std::string> ChooseFileToSave(const std::string& filter,
                                                        const std::string& defaultSuffix) = 0;
};

} // namespace kp
