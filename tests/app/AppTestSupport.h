#pragma once

// What the window's tests share: the one application of the test program and a wait that
// keeps its events flowing.

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>

namespace kp::apptest {

// Never destroyed: Qt's own clean-up at exit crashes once the test's statics are gone.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Processes events until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

} // namespace kp::apptest
