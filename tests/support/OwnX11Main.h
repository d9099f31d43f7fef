#pragma once

#include "tests/support/TestDesktop.h"

#include <QApplication>
#include <QTest>

#include <memory>

// The main of a test whose application must be a client of an X server of its own (Qt's clipboard on xcb,
// say): the server comes first, as the application connects to it as it starts. A missing X server skips.
template <typename Test>
int runOnOwnX11(int argc, char** argv)
{
    std::unique_ptr<TestDesktop> x11;
    {
        QCoreApplication starting(argc, argv);
        x11 = std::make_unique<TestDesktop>(TestDesktop::x11);
        if (!x11->ok()) {
            qWarning("%s", qPrintable(x11->failure()));
            return x11->missingProgram() ? 0 : 1;
        }
    }
    x11->applyToThisProcess();
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}
