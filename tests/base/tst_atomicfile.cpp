#include "base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestAtomicFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replacesWithFinalMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.json"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QVERIFY(AtomicFile::write(path, "new", 0600));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
    }

    // A dotfiles setup may link to a link; every link stays and the file at the end is the one replaced.
    void keepsSymbolicLinks_data()
    {
        QTest::addColumn<int>("links");
        QTest::newRow("one link") << 1;
        QTest::newRow("a chain of three") << 3;
    }
    void keepsSymbolicLinks()
    {
        QFETCH(int, links);
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.json"));
        QVERIFY(AtomicFile::write(real, "1"));
        QString named = real;
        for (int i = 0; i < links; ++i) {
            const QString link = dir.filePath(QStringLiteral("link%1.json").arg(i));
            QVERIFY(QFile::link(QFileInfo(named).fileName(), link)); // relative, as people make them
            named = link;
        }
        QVERIFY(AtomicFile::write(named, "2"));
        for (int i = 0; i < links; ++i)
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link%1.json").arg(i))).isSymLink());
        QFile f(real);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("2"));
        QCOMPARE(AtomicFile::linkTarget(named), real);
    }

    void failsInMissingFolder()
    {
        QTemporaryDir dir;
        auto result = AtomicFile::write(dir.filePath(QStringLiteral("no/such/a.json")), "x");
        QVERIFY(!result);
        QVERIFY(!result.error().isEmpty());
    }

    // Appends without a flush land in the file at once and in order; the flush comes after, for all of
    // them, and says why when the file is gone.
    void appendsFlushedLater()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log"));
        const mode_t mask = ::umask(0077 ^ 0777); // a umask that would take the owner's bits away
        const auto first = AtomicFile::appendUnflushed(path, "one\n", 0600);
        ::umask(mask);
        QVERIFY(first);
        QVERIFY(AtomicFile::appendUnflushed(path, "two\n", 0644));
        QCOMPARE(AtomicFile::read(path).value(), std::optional(QByteArray("one\ntwo\n")));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600); // the mode of its making, kept
        QVERIFY(AtomicFile::flushToStorage(path));

        QVERIFY(QFile::remove(path));
        const auto gone = AtomicFile::flushToStorage(path);
        QVERIFY(!gone);
        QVERIFY(gone.error().contains(path));
        // A FIFO in its place with nobody reading: an error at once, not a wait.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QVERIFY(!AtomicFile::flushToStorage(path));
    }

    void foldersAndMovingAside()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data/inner"));
        QVERIFY(AtomicFile::ensureFolder(folder, 0700));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        const QString path = folder + QStringLiteral("/config.json");
        QVERIFY(AtomicFile::write(path, "{broken"));
        auto aside = AtomicFile::moveAside(path, QDateTime::currentDateTimeUtc());
        QVERIFY(aside);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(aside->startsWith(path + QStringLiteral(".unreadable-")));
        QVERIFY(QFileInfo::exists(*aside));
    }

    // A folder the call makes gets the mode asked for; one that was already there keeps its own, since it
    // may be shared with others (a group folder, the working folder given as the data folder).
    void existingFolderKeepsItsMode_data()
    {
        QTest::addColumn<int>("existingMode");
        QTest::newRow("group folder with setgid") << 02775;
        QTest::newRow("sticky world-writable") << 01777;
        QTest::newRow("already private") << 0700;
    }
    void existingFolderKeepsItsMode()
    {
        QFETCH(int, existingMode);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("shared"));
        const QByteArray name = QFile::encodeName(folder);
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
        QCOMPARE(::chmod(name.constData(), mode_t(existingMode)), 0);
        QVERIFY(AtomicFile::ensureFolder(folder, 0700));
        struct stat st {};
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), existingMode);
    }

    // Reading tells nothing-there from a file that is there but can't be read, and follows links.
    void readsWholeFilesAndSaysWhyNot_data()
    {
        QTest::addColumn<QString>("setup"); // what is at the path
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("a file") << "file" << true << true << QByteArray("{\"a\":1}\n") << QString();
        QTest::newRow("an empty file") << "empty" << true << true << QByteArray() << QString();
        QTest::newRow("a link to a file") << "link" << true << true << QByteArray("{\"a\":1}\n") << QString();
        QTest::newRow("nothing") << "nothing" << true << false << QByteArray() << QString();
        QTest::newRow("a link to nothing") << "dangling" << true << false << QByteArray() << QString();
        QTest::newRow("a folder") << "folder" << false << false << QByteArray()
                                  << "The file couldn't be read (Is a directory).";
    }
    void readsWholeFilesAndSaysWhyNot()
    {
        QFETCH(QString, setup);
        QFETCH(bool, ok);
        QFETCH(bool, present);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        const QString real = dir.filePath("real.json");
        QVERIFY(AtomicFile::write(real, "{\"a\":1}\n"));
        if (setup == "file")
            QVERIFY(QFile::copy(real, path));
        else if (setup == "empty")
            QVERIFY(AtomicFile::write(path, {}));
        else if (setup == "link")
            QVERIFY(QFile::link(real, path));
        else if (setup == "dangling")
            QVERIFY(QFile::link(dir.filePath("gone.json"), path));
        else if (setup == "folder")
            QVERIFY(QDir(dir.path()).mkdir("settings.json"));

        const auto read = AtomicFile::read(path);
        QCOMPARE(bool(read), ok);
        if (!ok) {
            QCOMPARE(read.error(), error);
            return;
        }
        QCOMPARE(bool(*read), present);
        if (present)
            QCOMPARE(**read, bytes);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
