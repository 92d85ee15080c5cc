/*
 * Declares the Qt implementation of the prompt interface, which lets code holding a UserPrompts
 * reference ask the operator without depending on widgets.
 */
#pragma once

#include "common/UserPrompts.h"

class QWidget;

namespace kp {

// Message boxes and file dialogs of the platform, owned by one parent window.
class QtUserPrompts : public UserPrompts {
public:
    explicit QtUserPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    // Applies to prompts opened afterwards; null makes them windows without a parent.
    void SetParent(QWidget* parent) { m_parent = parent; }

    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    bool ShowMessageBox(const MessageBoxRequest& box) override;
    std::optional<std::string> ChooseFileToOpen(const std::string& filter,
                                                const std::string& defaultSuffix) override;
    std::optional<std::string> ChooseFileToSave(const std::string& filter,
                                                const std::string& defaultSuffix) override;

private:
    std::optional<std::string> ChooseFile(bool save, const std::string& filter,
                                          const std::string& defaultSuffix);
    // Not owned: it must outlive its use here or be replaced through SetParent.
    QWidget* m_parent;
};

} // namespace kp
