#pragma once

#include "common/UserPrompts.h"

#include <QApplication>

#include <optional>
#include <string>
#include <vector>

namespace kp::dialogtest {

// The test program's one application object, made by the first test that needs it.
inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "dialog_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

// Refuses every question and every file chooser, and keeps every message shown.
class SilentPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string&) override { return false; }
    std::optional<std::string> ChooseFileToOpen(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFileToSave(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> messages;
};

} // namespace kp::dialogtest
