#include "platform/DesktopSession.h"
#include "platform/linux/LinuxDesktop.h"
#include "tests/platform/SessionServiceFixture.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// The screenshot's mark-up on a desktop of its own: the portal fixture on the test's session bus answers
// with a picture, and the Linux desktop opens it with the default image viewer that mimeapps.list names, a
// stand-in that writes down what it was given.
class TestMarkup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theTakenPictureOpensInTheDefaultViewer()
    {
        TestDesktop desktop(TestDesktop::sessionBus);
        if (desktop.missingProgram())
            QSKIP(qPrintable(desktop.failure()));
        QVERIFY2(desktop.ok(), qPrintable(desktop.failure()));
        QTemporaryDir xdg;
        const QString log = xdg.filePath(QStringLiteral("viewer.log"));
        const QString viewer = xdg.filePath(QStringLiteral("viewer.sh"));
        QVERIFY(TestFiles::put(viewer, "#!/bin/sh\necho \"$@\" >> '" + log.toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(TestFiles::put(xdg.filePath(QStringLiteral("data/applications/org.example.Viewer.desktop")),
                               "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer.toUtf8() +
                                   " %f\nMimeType=image/png;\n"));
        QVERIFY(TestFiles::put(xdg.filePath(QStringLiteral("config/mimeapps.list")),
                               "[Default Applications]\nimage/png=org.example.Viewer.desktop\n"));
        const QString picture = xdg.filePath(QStringLiteral("Screenshot.png"));
        QImage shot(8, 8, QImage::Format_RGB32);
        shot.fill(Qt::white);
        QVERIFY(shot.save(picture));
        desktop.applyToThisProcess();
        // The viewer in the user's folders, set after the desktop's own; the system's stay for the file types
        // (the shared MIME database).
        qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", xdg.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", xdg.filePath(QStringLiteral("none")).toUtf8());

        SessionServiceFixture portal(desktop,
                                     {QStringLiteral("portal"), QUrl::fromLocalFile(picture).toString()});
        QVERIFY(portal.waitReady());
        LinuxDesktop real;
        std::optional<std::optional<QString>> answer;
        real.session().startAreaScreenshot([&](std::optional<QString> error) { answer = error; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000);
        QCOMPARE(*answer, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(TestFiles::contents(log), picture.toUtf8() + "\n", 10000);
    }
};

QTEST_GUILESS_MAIN(TestMarkup)
#include "tst_screenshotmarkup.moc"
