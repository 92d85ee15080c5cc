// The system menu's About entry, on the platform where windows have a system menu of their
// own. Runs the real window on the native platform plugin, not offscreen.
#include "app/SystemMenuProbe.h"

#include "app/CKelvanePlusDlg.h"
#include "common/UserPrompts.h"
#include "dialogs/CAboutDlg.h"
#include "sim/SimulatedBus.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace kp {
namespace {

using namespace std::chrono_literals;

class NoPrompts : public UserPrompts {
public:
    void ShowMessage(const std::string&) override {}
    bool Confirm(const std::string&) override { return false; }
    std::optional<std::string> ChooseFileToOpen(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFileToSave(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

TEST(SystemMenu, EndsWithTheAboutEntryThatOpensTheEmptyBox) {
    const char* platform = testsupport::NativeWindowPlatform();
    if (platform == nullptr)
        GTEST_SKIP() << "the window manager owns the window menu on this platform";
    // The command line's platform wins over QT_QPA_PLATFORM=offscreen of the other tests.
    static int argc = 3;
    static char name[] = "system_menu_tests";
    static char option[] = "-platform";
    static std::string platformName = platform;
    static char* argv[] = {name, option, platformName.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv); // never destroyed, as elsewhere
    (void)app;

    SimulatedBus bus;
    NoPrompts prompts;
    CKelvanePlusDlg window(bus, prompts, MainWindowOptions{"", SupervisionTiming{20ms, 5ms}, "."});
    window.OnInitDialog();

    const auto entries = testsupport::SystemMenuEntries(window);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_TRUE(entries[entries.size() - 2].separator);
    EXPECT_EQ(entries.back().id, 16u);
    EXPECT_EQ(entries.back().text, u"关于 KelvanePlus(&A)...");

    // The low four bits of a system command are the system's: 16 and 19 both mean About.
    for (const unsigned command : {16u, 19u}) {
        std::vector<bool> boxes;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                boxes.push_back(box->PictureId() == 140);
                box->close();
            }
        });
        closer.start(10);
        testsupport::ChooseSystemCommand(window, command);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (boxes.empty() && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        EXPECT_EQ(boxes, std::vector<bool>{true}) << "command " << command;
    }
    window.GetStation().Stop();
}

} // namespace
} // namespace kp
