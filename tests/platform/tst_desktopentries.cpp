/*
 * Builds a small tree of .desktop files in a temporary folder, points XDG_DATA_HOME and
 * XDG_DATA_DIRS at it, and checks which entry DesktopEntries returns for an id, a window class or
 * a running process. initTestCase writes the tree once and the tests share it, so a file added by
 * one test stays there for those that run after it. Each test row makes its own DesktopEntries and
 * so starts without what an earlier object had read. newEntriesAreSeen instead keeps one object
 * across a change on disk.
 */
#include "platform/linux/DesktopEntries.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

// Desktop entries found the way the desktop finds them: the user's folder first, then each system folder,
// ids from the path below "applications", and a window matched by its class.
class DesktopEntriesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    // Makes the missing parent folders before it writes. A failed QVERIFY returns only from this
    // helper: the test is marked as failed, but the caller goes on with its next statement.
    void write(const QString& relative, const QByteArray& body)
    {
        const QString path = m_root.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(TestFiles::put(path, body));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The same id is in both folders under different names, so the name alone tells which of
        // the two files was read.
        write("home/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor (mine)\nIcon=editor\n");
        write("sys/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\n");
        write("sys/applications/vendor/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\n");
        // The second Name stands in an action group. A reader that ran on past the end of [Desktop
        // Entry] would report "Wrong".
        write("sys/applications/browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Browser\nStartupWMClass=Navigator\n[Desktop Action "
              "New]\nName=Wrong\n");
        // The rival of browser.desktop: its id equals the window class "Navigator" except for
        // case, so a lookup that tried ids before StartupWMClass would return this one.
        write("sys/applications/navigator.desktop", "[Desktop Entry]\nType=Application\nName=Not this one\n");
        // Hidden=true in the user's folder has to remove the id altogether, not merely skip this
        // file and fall through to the system's copy.
        write("home/applications/hidden.desktop",
              "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
        write("sys/applications/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden below\n");
        write("sys/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
        // Exec names a program that no process row runs, so "launched" can only be found through
        // the GIO variables.
        write("sys/applications/launched.desktop",
              "[Desktop Entry]\nType=Application\nName=L\nExec=/bin/true\n");
        // The quotes belong to the Exec syntax and have to come off before the program is
        // compared. The argument is 100 while the rows run "sleep 30", so the match rests on the
        // program alone.
        write("sys/applications/sleeper.desktop",
              "[Desktop Entry]\nType=Application\nName=S\nExec=\"sleep\" 100\n");
        // Two entries for one program, one by bare name with arguments and one by full path. Both
        // have to count as tail for the lookup to be ambiguous.
        write("sys/applications/tail-a.desktop",
              "[Desktop Entry]\nType=Application\nName=A\nExec=tail -f %F\n");
        write("sys/applications/tail-b.desktop",
              "[Desktop Entry]\nType=Application\nName=B\nExec=/usr/bin/tail\n");
        // Has to be set before a test makes its DesktopEntries. The folder "none" is never
        // created, so each lookup also meets a search path that does not exist.
        qputenv("XDG_DATA_HOME", m_root.filePath("home").toUtf8());
        qputenv("XDG_DATA_DIRS", (m_root.filePath("sys") + ":" + m_root.filePath("none")).toUtf8());
    }

    void byID_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name"); // "" = no entry
        QTest::newRow("the user's entry wins") << "org.example.Editor"
                                               << "Editor (mine)";
        // The file is vendor/tool.desktop below "applications"; the slash becomes a dash in the
        // id.
        QTest::newRow("a subfolder joins the id") << "vendor-tool"
                                                  << "Tool";
        QTest::newRow("other groups are not read") << "browser"
                                                   << "Browser";
        QTest::newRow("hidden hides the one below too") << "hidden"
                                                        << "";
        QTest::newRow("not an application") << "link"
                                            << "";
        QTest::newRow("unknown") << "nothing"
                                 << "";
    }
    void byID()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        DesktopEntries entries;
        const auto entry = entries.byID(id);
        // An entry without a name would give the same empty string as no entry at all.
        QCOMPARE(entry ? entry->name.value_or(QString()) : QString(), name);
    }

    void windowClasses_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("id");
        // Two entries fit here: browser.desktop by its StartupWMClass and navigator.desktop by its
        // id. The first has to win.
        QTest::newRow("StartupWMClass first") << "Navigator"
                                              << "navigator"
                                              << "browser";
        QTest::newRow("StartupWMClass ignoring case") << "NAVIGATOR"
                                                      << ""
                                                      << "browser";
        QTest::newRow("id equals the class") << "Org.Example.Editor"
                                             << "x"
                                             << "org.example.Editor";
        // No entry fits the class "Something", so the second part of the window's class decides.
        QTest::newRow("id equals the instance") << "Something"
                                                << "vendor-tool"
                                                << "vendor-tool";
        QTest::newRow("none") << "Unknown"
                              << "unknown"
                              << "";
    }
    void windowClasses()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, instance);
        DesktopEntries entries;
        const auto entry = entries.forWindowClass(windowClass, instance);
        // QTEST fetches the expected value from the "id" column itself, which is why there is no
        // QFETCH for it.
        QTEST(entry ? entry->id : QString(), "id");
    }

    void processes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("launchedFrom");     // GIO_LAUNCHED_DESKTOP_FILE, below the root
        QTest::addColumn<bool>("launchedThisProcess"); // GIO_LAUNCHED_DESKTOP_FILE_PID is its own pid
        QTest::addColumn<QString>("id");
        QTest::newRow("the entry GIO launched it from")
            << "sleep 30"
            << "sys/applications/launched.desktop" << true << "launched";
        // The variable names launched.desktop, but the pid beside it is 1 and not the process's
        // own. Programs inherit such variables from whatever started them, so the file is ignored
        // and the program decides: sleep gives "sleeper".
        QTest::newRow("an entry its launcher was started from")
            << "sleep 30"
            << "sys/applications/launched.desktop" << false << "sleeper";
        QTest::newRow("a launched file that is no entry")
            << "sleep 30"
            << "sys/applications/link.desktop" << true << "sleeper";
        QTest::newRow("the entry of its program") << "sleep 30"
                                                  << "" << false << "sleeper";
        // tail-a and tail-b both fit, and nothing tells them apart, so the answer is no entry
        // rather than a guess.
        QTest::newRow("a program two entries start") << "tail -f /dev/null"
                                                     << "" << false << "";
    }
    void processes()
    {
        QFETCH(QString, command);
        QFETCH(QString, launchedFrom);
        QFETCH(bool, launchedThisProcess);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!launchedFrom.isEmpty())
            environment.insert("GIO_LAUNCHED_DESKTOP_FILE", m_root.filePath(launchedFrom));
        // A shell's own pid stays the program's across exec.
        environment.insert("GIO_LAUNCHED_DESKTOP_FILE_PID", "1");
        // The pid of 1 is set even when no file is given, so a GIO_LAUNCHED_DESKTOP_FILE inherited
        // from the test's own environment is not taken for this process.
        process.setProcessEnvironment(environment);
        // For the first row the shell runs "GIO_LAUNCHED_DESKTOP_FILE_PID=$$ exec sleep 30". Only
        // the shell can fill in the pid, as it is not known before the start, and exec keeps it;
        // without exec the program could be a child with another pid.
        process.start("/bin/sh",
                      {"-c", QString(launchedThisProcess ? "GIO_LAUNCHED_DESKTOP_FILE_PID=$$ " : "") +
                                 "exec " + command});
        QVERIFY(process.waitForStarted());
        const qint32 pid = qint32(process.processId());
        const QString program = command.section(' ', 0, 0);
        // After waitForStarted the pid may still be running /bin/sh. Asking before exec has
        // happened would look up the shell instead of the program.
        QTRY_VERIFY(DesktopEntries::executable(pid).endsWith('/' + program));
        DesktopEntries entries;
        const auto entry = entries.forProcess(pid);
        // The lookup needs the process alive, so it comes before kill; the comparison comes last
        // because a failing QTEST returns at once.
        process.kill();
        process.waitForFinished();
        QTEST(entry ? entry->id : QString(), "id");
    }

    void newEntriesAreSeen()
    {
        // This first lookup matters: it makes the object read the folders while "late" is still
        // missing, so the second one has to notice the change.
        DesktopEntries entries;
        QVERIFY(!entries.byID("late"));
        write("home/applications/late.desktop", "[Desktop Entry]\nType=Application\nName=Late\n");
        // Some file systems keep whole seconds: move the folder's time on, as a later second would.
        const timespec later[2] = {{std::time(nullptr) + 5, 0}, {std::time(nullptr) + 5, 0}};
        // The two times are for access and modification, in that order, and utimensat returns 0
        // when it has set them.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(m_root.filePath("home/applications")).constData(),
                             later, 0),
                 0);
        QVERIFY(entries.byID("late"));
    }
};

QTEST_GUILESS_MAIN(DesktopEntriesTest)
#include "tst_desktopentries.moc"
