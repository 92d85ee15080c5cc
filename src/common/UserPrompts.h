#pragma once

#include <optional>
#include <string>

namespace kp {

// Everything a command or dialog asks of the operator outside its own window: message
// boxes and file choosers. The program hands in the Qt implementation; tests hand in a
// scripted one and so run the real dialogs without a human. Texts are UTF-8.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    // true when the operator confirms (Yes / OK).
    virtual bool Confirm(const std::string& text) = 0;
    // filter in Qt's "描述(*.ext)" form; defaultSuffix without dot. nullopt = cancelled.
    virtual std::optional<std::string> ChooseFileToOpen(const std::string& filter,
                                                        const std::string& defaultSuffix) = 0;
    // Asks before overwriting an existing file. nullopt = cancelled.
    virtual std::optional<std::string> ChooseFileToSave(const std::string& filter,
                                                        const std::string& defaultSuffix) = 0;
};

} // namespace kp
