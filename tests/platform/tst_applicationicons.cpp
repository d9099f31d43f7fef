/*
 * Builds a small tree of icons and desktop entries in a temporary folder, points the XDG variables
 * at it and asks the desktop's workspace for the icons of those entries. One image belongs to the
 * hicolor theme and the other lies loose in a pixmaps folder, each in a colour of its own, so a
 * single pixel of the result tells which file was drawn. The tests share the tree and the
 * environment that initTestCase leaves behind, and each makes its own desktop afterwards.
 */
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/icons/ThemedIconPainter.h"
#include "tests/support/TestFiles.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Application icons from the desktop's icon folders whichever Qt platform plugin runs: the tests run with
// the offscreen plugin, which names no icon folders of its own.
class ApplicationIconsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_xdg;
    QString file(const QString& name) const { return m_xdg.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        // A theme lookup goes by the folders listed in index.theme, so the themed image has to lie
        // in 48x48/apps and measure 48 pixels.
        QVERIFY(TestFiles::put(file(QStringLiteral("data/icons/hicolor/index.theme")),
                               "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                               "[48x48/apps]\nSize=48\nType=Fixed\n"));
        QImage themed(48, 48, QImage::Format_RGBA8888);
        themed.fill(QColor(200, 20, 20));
        // QImage::save creates no folders, so the path must exist first.
        QVERIFY(QDir().mkpath(file(QStringLiteral("data/icons/hicolor/48x48/apps"))));
        QVERIFY(themed.save(file(QStringLiteral("data/icons/hicolor/48x48/apps/org.example.Themed.png"))));
        QImage old(32, 32, QImage::Format_RGBA8888);
        old.fill(QColor(20, 20, 200));
        QVERIFY(QDir().mkpath(file(QStringLiteral("share/pixmaps"))));
        QVERIFY(old.save(file(QStringLiteral("share/pixmaps/org.example.Old.png"))));
        // The id serves as file name and as Icon value. Both entries lie under data, while the old
        // image lies under share, so finding it means looking beyond the folder of its entry.
        for (const char* id : {"org.example.Themed", "org.example.Old"})
            QVERIFY(TestFiles::put(
                file(QStringLiteral("data/applications/%1.desktop").arg(QLatin1String(id))),
                QByteArray("[Desktop Entry]\nType=Application\nName=App\nExec=true\nIcon=") + id + "\n"));
        qputenv("XDG_DATA_HOME", file(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", file(QStringLiteral("share")).toUtf8());
        // Without DISPLAY no X server of the machine is found by default, so the result rests on
        // the files above.
        qunsetenv("DISPLAY");
    }

    void anIconNamedByTheEntryIsFound_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("in the hicolor theme") << "org.example.Themed" << QColor(200, 20, 20);
        QTest::newRow("in the pixmaps folder") << "org.example.Old" << QColor(20, 20, 200);
    }
    void anIconNamedByTheEntryIsFound()
    {
        QFETCH(QString, id);
        QFETCH(QColor, colour);
        // Declared before the desktop that gets its address, so it is destroyed after it.
        ThemedIconPainter painter(&DesktopEntries::dataFolders);
        LinuxDesktop desktop(&painter);
        const auto icon = desktop.workspace().applicationIcon(
            file(QStringLiteral("data/applications/%1.desktop").arg(id)), 256);
        QVERIFY(icon.has_value());
        // The sources are 48 and 32 pixels wide, yet the icon must come in the size asked for.
        QCOMPARE(icon->width, 256);
        // QImage only wraps these bytes, 256 rows of 256 x 4 = 1024 bytes, so the icon must
        // outlive it.
        const QImage drawn(reinterpret_cast<const uchar*>(icon->pixels.constData()), 256, 256,
                           QImage::Format_RGBA8888);
        // The centre lies away from the borders, where scaling may blend colours.
        QCOMPARE(drawn.pixelColor(128, 128), colour);
    }

    // A bridge without windows or a desktop draws nothing, and says so by giving no icon.
    void withoutAPainterThereAreNoIcons()
    {
        LinuxDesktop desktop(nullptr);
        QCOMPARE(desktop.workspace().applicationIcon(
                     file(QStringLiteral("data/applications/org.example.Themed.desktop")), 256),
                 std::nullopt);
    }
};

QTEST_MAIN(ApplicationIconsTest)
#include "tst_applicationicons.moc"
