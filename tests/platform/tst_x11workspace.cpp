#include "platform/Workspace.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/support/TestDesktop.h"

#include <QTest>

#include <unistd.h>

// The window in front on a real X server, as the workspace reads it.
class X11WorkspaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The bridge's own windows are never in front: while one of them is active, the application that was
    // in front keeps its window's title, and another application activated after it does not inherit it.
    void ownWindowKeepsTheTitleOfTheApplicationInFront()
    {
        TestDesktop desktop(TestDesktop::windowManager);
        if (desktop.missingProgram())
            QSKIP(qPrintable(desktop.failure()));
        QVERIFY2(desktop.ok(), qPrintable(desktop.failure()));
        desktop.applyToThisProcess();
        LinuxDesktop real;
        Workspace& workspace = real.workspace();
        const auto frontPid = [&workspace] {
            const auto app = workspace.frontmost();
            return app ? qint64(app->pid) : qint64(0);
        };

        ProbeWindow editor(desktop, QStringLiteral("Editor"), QStringLiteral("editor"),
                           QStringLiteral("notes.txt"));
        QVERIFY(editor.waitReady());
        QVERIFY(editor.bringToFront(frontPid));
        QCOMPARE(workspace.focusedWindowTitle(qint32(editor.pid())), QStringLiteral("notes.txt"));

        ProbeWindow own(desktop, QStringLiteral("Pallisor-bridge"), QStringLiteral("pallisor-bridge"),
                        QStringLiteral("Set Up Pallisor Bridge"), qint64(::getpid()));
        QVERIFY(own.waitReady());
        // The workspace names a window of this process as the bridge itself, not by the probe's pid.
        QVERIFY(own.bringToFront([&] { return frontPid() == ::getpid() ? own.pid() : 0; }));
        QCOMPARE(workspace.focusedWindowTitle(qint32(editor.pid())), QStringLiteral("notes.txt"));
        QCOMPARE(workspace.focusedWindowTitle(qint32(::getpid())), std::optional<QString>());

        ProbeWindow browser(desktop, QStringLiteral("Browser"), QStringLiteral("browser"),
                            QStringLiteral("News"));
        QVERIFY(browser.waitReady());
        QVERIFY(browser.bringToFront(frontPid));
        QCOMPARE(workspace.focusedWindowTitle(qint32(browser.pid())), QStringLiteral("News"));
        QCOMPARE(workspace.focusedWindowTitle(qint32(editor.pid())), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(X11WorkspaceTest)
#include "tst_x11workspace.moc"
