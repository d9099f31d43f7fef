/*
 * Checks the audit log as it ends up on disk: one JSON object per line, in a file only its owner
 * can read when the log creates it. The tests take an entry from a log, which stamps it with a
 * hand-driven clock, fill in fields, and either format it with line() or write it with record() or
 * recordSoon(). They then read the file back and decode its lines. Failures are provoked with
 * missing folders and a lowered file size limit, and rotation with a small size limit.
 */
#include "bridge/stores/AuditLog.h"

#include "base/JsonReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/TestFiles.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace TestFiles;

namespace {

// The expected JSON in the tests below spells this value out, so both have to change together.
const QString phone = QStringLiteral("6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B");

} // namespace

// Every test works in a temporary folder of its own or on a path that is never written, so the
// tests share no files and can run in any order.
class TestAuditLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstEntryCreatesAnOwnerOnlyFile()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const AuditLog log = AuditLog::inFolder(dir.path(), clock);
        QVERIFY(!QFile::exists(log.path()));
        // With this mask a plainly created file would be readable by all, so the 0600 below must
        // come from the log. The mask belongs to the whole process and is restored before any
        // check, because a failing QVERIFY leaves the function at once.
        const mode_t oldMask = ::umask(0022);
        auto entry = log.entry(AuditLog::Entry::Event::unpaired);
        entry.phoneID = phone;
        const bool recorded = log.record(entry);
        ::umask(oldMask);
        QVERIFY(recorded);
        QCOMPARE(modeOf(log.path()), 0600);
        // Keys are sorted, fields that were not set are left out, and the line ends in a line
        // feed.
        QCOMPARE(contents(log.path()),
                 QByteArray(R"({"event":"unpaired","phoneID":"6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B",)"
                            R"("time":"2025-03-01T09:30:00Z"})"
                            "\n"));

        // Deleting the log while the bridge runs is harmless: the next entry makes a new owner-only one.
        QVERIFY(QFile::remove(log.path()));
        QVERIFY(log.record(log.entry(AuditLog::Entry::Event::paired)));
        QCOMPARE(modeOf(log.path()), 0600);
    }

    void existingFileKeepsItsModeAndGrowsByLines()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const AuditLog log = AuditLog::inFolder(dir.path(), clock);
        QFile existing(log.path());
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("{\"earlier\":true}\n");
        existing.close();
        // 0640 differs from the 0600 of a new file, so a log that reset the mode on opening would
        // be noticed.
        QVERIFY(QFile::setPermissions(log.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        QVERIFY(log.record(log.entry(AuditLog::Entry::Event::paired)));
        // The clock then stands at 09:30:01.5. The line says 09:30:01, as fractions of a second
        // are dropped.
        clock.advanceMillis(1500);
        QVERIFY(log.record(log.entry(AuditLog::Entry::Event::rule)));
        QCOMPARE(modeOf(log.path()), 0640);
        const QList<QByteArray> lines = contents(log.path()).split('\n');
        QCOMPARE(lines.size(), 4); // three lines and the empty rest after the final line feed
        QCOMPARE(lines[0], QByteArray("{\"earlier\":true}"));
        QCOMPARE(lines[1], QByteArray(R"({"event":"paired","time":"2025-03-01T09:30:00Z"})"));
        QCOMPARE(lines[2], QByteArray(R"({"event":"rule","time":"2025-03-01T09:30:01Z"})"));
        QCOMPARE(lines[3], QByteArray());
    }

    void everyFieldSortedWithPlainSlashesAndUtf8()
    {
        ManualClock clock;
        // The path is never opened: entry() supplies the time and line() only builds the bytes.
        const AuditLog log(QStringLiteral("/nonexistent/audit.jsonl"), clock);
        auto entry = log.entry(AuditLog::Entry::Event::action);
        entry.phoneID = phone;
        entry.phoneName = QStringLiteral("Anna’s phone");
        entry.actionID = QStringLiteral("builtin.terminal");
        // Given in lower case, the UUID is expected in upper case and without braces.
        entry.invocationID = QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
        entry.profileID = QStringLiteral("system");
        entry.frontmostBundleID = QStringLiteral("org.example/Editor");
        entry.steps = QStringList{QStringLiteral("keystroke:cmd+k"), QStringLiteral("delay")};
        entry.status = QStringLiteral("success");
        entry.message = QStringLiteral("/home/anna/project · done");
        const auto line = AuditLog::line(entry);
        QVERIFY(line);
        QCOMPARE(
            QString::fromUtf8(*line),
            QStringLiteral(R"({"actionID":"builtin.terminal","event":"action",)"
                           R"("frontmostBundleID":"org.example/Editor",)"
                           R"("invocationID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)"
                           R"("message":"/home/anna/project · done",)"
                           R"("phoneID":"6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B","phoneName":"Anna’s phone",)"
                           R"("profileID":"system","status":"success",)"
                           R"("steps":["keystroke:cmd+k","delay"],"time":"2025-03-01T09:30:00Z"})"
                           "\n"));

        // The same keys read back.
        auto decoded = decodeJson<AuditLog::Entry>(line->chopped(1));
        QVERIFY(decoded);
        // Compares whole entries, so a field that is written but not read back fails here.
        QCOMPARE(*decoded.value, entry);
    }

    void stepsPresentButEmptyOrAbsent()
    {
        ManualClock clock;
        const AuditLog log(QStringLiteral("/nonexistent/audit.jsonl"), clock);
        auto entry = log.entry(AuditLog::Entry::Event::action);
        // An unset list leaves the key out, while an empty one is written as []. The two must stay
        // distinct for a reader of the log.
        QVERIFY(!AuditLog::line(entry)->contains("steps"));
        entry.steps = QStringList();
        QVERIFY(AuditLog::line(entry)->contains(R"("steps":[])"));
    }

    void readingNeedsTimeAndEvent_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("both") << QByteArray(R"({"event":"hooks","time":"2025-03-01T09:30:00Z"})") << true;
        QTest::newRow("no time") << QByteArray(R"({"event":"hooks"})") << false;
        QTest::newRow("no event") << QByteArray(R"({"time":"2025-03-01T09:30:00Z"})") << false;
        QTest::newRow("unknown event")
            << QByteArray(R"({"event":"x","time":"2025-03-01T09:30:00Z"})") << false;
    }

    void readingNeedsTimeAndEvent()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        // Only whether decoding succeeds is compared, so the reason for a refusal is not part of
        // this test.
        QCOMPARE(bool(decodeJson<AuditLog::Entry>(json)), readable);
    }

    void failedAppendLeavesNoTornLine()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const AuditLog log = AuditLog::inFolder(dir.path(), clock);
        QVERIFY(log.record(log.entry(AuditLog::Entry::Event::paired)));
        const QByteArray before = contents(log.path());

        // A file size limit stops the next write part-way, as a disk filling up does.
        auto large = log.entry(AuditLog::Entry::Event::action);
        // The log cuts this message to 1 KiB, which is still far more than the 100 bytes left
        // under the limit below.
        large.message = QString(4096, u'x');
        // Holds the limit found at the start, whatever it is, so that it can be put back.
        struct rlimit unlimited {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        struct rlimit limited = unlimited;
        // The first line takes 49 bytes, so the file may grow to 149 and the large line breaks off
        // inside. Only the soft limit is lowered; the hard one stays, so the process may raise it
        // again without privileges.
        limited.rlim_cur = rlim_t(before.size() + 100);
        // Passing the limit raises SIGXFSZ, which would end the process by default. Ignored, it
        // lets the write return an error instead.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The result is kept and checked only after limit and handler are restored, since both
        // affect the whole process, including the test's own output.
        const bool recorded = log.record(large);
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ::signal(SIGXFSZ, oldHandler);
        QVERIFY(!recorded);
        // The bytes that did fit must be gone again, or the next entry would be glued to half a
        // line.
        QCOMPARE(contents(log.path()), before);

        // The next entry is a line of its own, and every line still reads.
        QVERIFY(log.record(log.entry(AuditLog::Entry::Event::rule)));
        const QList<QByteArray> lines = contents(log.path()).split('\n');
        // Two lines and the empty rest after the last line feed.
        QCOMPARE(lines.size(), 3);
        QVERIFY(decodeJson<AuditLog::Entry>(lines[0]));
        QVERIFY(decodeJson<AuditLog::Entry>(lines[1]));
    }

    void outsideTextIsBoundedBySize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Three bytes in UTF-8, which leaves 1021 of the 1024 for the text itself.
        const QString ellipsis = QStringLiteral("…");
        QTest::newRow("short") << QStringLiteral("Anna’s phone") << QStringLiteral("Anna’s phone");
        QTest::newRow("exactly 1 KiB") << QString(1024, u'a') << QString(1024, u'a');
        // 1025 bytes are one too many, so 1021 letters and the ellipsis make exactly 1024.
        QTest::newRow("one byte more") << QString(1025, u'a') << QString(1021, u'a') + ellipsis;
        // 510 letters are 1020 bytes. Another would make 1022 and leave no room for the ellipsis,
        // so the result is 1023 bytes.
        QTest::newRow("two-byte letters") << QString(600, u'é') << QString(510, u'é') + ellipsis;
        // One cluster of 800 kB is no place to cut: nothing of it is kept.
        QTest::newRow("one huge cluster")
            << QStringLiteral("a") + QString(400'000, QChar(0x0301)) + QStringLiteral("b") << ellipsis;
        // The cut falls after the last whole cluster that fits, never inside one.
        const QString accented = QStringLiteral("e\u0301"); // 3 bytes
        // The accented letter would end at byte 1022, past the 1021 available, so it goes as a
        // whole. Its bare "e" would have fitted, but without its accent.
        QTest::newRow("clusters across the limit")
            << QString(1019, u'x') + accented + QString(10, u'y') << QString(1019, u'x') + ellipsis;
        const QString emoji = QStringLiteral("\U0001F600"); // 4 bytes, a surrogate pair
        // 255 × 4 = 1020 bytes fit before the ellipsis. Half a pair would not be valid text.
        QTest::newRow("surrogate pairs") << emoji.repeated(300) << emoji.repeated(255) + ellipsis;
    }
    void outsideTextIsBoundedBySize()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString bounded = AuditLog::boundedText(text);
        QCOMPARE(bounded, expected);
        // The limit is in UTF-8 bytes; QString::size() would count UTF-16 units and miss the
        // difference.
        QVERIFY(bounded.toUtf8().size() <= AuditLog::maxOutsideTextBytes);
    }

    // Every text that others choose is bounded on the line, whoever built the entry.
    void linesBoundTheTextsOthersChoose()
    {
        ManualClock clock;
        const AuditLog log(QStringLiteral("/nonexistent/audit.jsonl"), clock);
        const QString huge = QStringLiteral("a") + QString(400'000, QChar(0x0301));
        auto entry = log.entry(AuditLog::Entry::Event::action);
        entry.phoneID = huge;
        entry.phoneName = huge;
        entry.actionID = huge;
        entry.profileID = huge;
        entry.frontmostBundleID = huge;
        entry.status = huge;
        entry.message = huge; // an agent's instruction of 720 kB was written whole
        // Each step is shortened by itself and none is dropped, so two are expected back.
        entry.steps = QStringList{huge, huge};
        const auto line = AuditLog::line(entry);
        QVERIFY(line);
        // Nine texts shrink to three bytes each, so what remains is mostly keys and punctuation. A
        // single text left whole would add 800 kB.
        QVERIFY2(line->size() < 500, line->constData());
        const auto back = decodeJson<AuditLog::Entry>(line->chopped(1));
        QVERIFY(back);
        QCOMPARE(back.value->actionID, QStringLiteral("…"));
        QCOMPARE(back.value->phoneName, QStringLiteral("…"));
        QCOMPARE(back.value->message, QStringLiteral("…"));
        QCOMPARE(back.value->steps, QStringList({"…", "…"}));
    }

    // Past its size the log starts a new file and keeps one previous, so it cannot fill the disk; no line
    // is lost or split on the way.
    void theLogIsRotatedAtItsSize()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = QDir(dir.path()).filePath(QLatin1StringView(AuditLog::fileName));
        const QString previous = path + QLatin1StringView(AuditLog::previousFileSuffix);
        constexpr qint64 limit = 4096;
        // Every call opens the log anew, so the size that counts towards the limit has to include
        // what an earlier log left in the file.
        const auto write = [&](int from, int count) {
            const AuditLog log(path, clock, limit);
            for (int i = from; i < from + count; ++i) {
                auto entry = log.entry(AuditLog::Entry::Event::dispatch);
                entry.message = QString::number(i) + QString(200, u'x');
                QVERIFY(log.record(entry));
            }
        };
        // Returns the entry numbers of a file in order. QVERIFY can't be used in a lambda that
        // returns a value, so an unreadable line yields -1, which no expected list contains.
        const auto numbers = [](const QString& file) {
            QList<int> found;
            for (const QByteArray& line : contents(file).split('\n')) {
                if (line.isEmpty())
                    continue;
                const auto entry = decodeJson<AuditLog::Entry>(line);
                if (!entry)
                    return QList<int>{-1};
                // Taking off the 200 filler letters leaves the number. The message is well below 1
                // KiB and so was not shortened.
                found.append(entry.value->message->chopped(200).toInt());
            }
            return found;
        };
        // Ten lines of 265 bytes and five of 266 make 3980, and one more would pass 4096.
        write(0, 15); // under the limit: one file
        QVERIFY(!QFile::exists(previous));
        write(15, 15);
        QVERIFY(QFile::exists(previous));
        QVERIFY(QFileInfo(path).size() <= limit);
        QVERIFY(QFileInfo(previous).size() <= limit);
        // The previous file holds the older lines, so reading it first must give 0 to 29 without a
        // gap or a repeat.
        QCOMPARE(numbers(previous) + numbers(path), [] {
            QList<int> all;
            for (int i = 0; i < 30; ++i)
                all.append(i);
            return all;
        }());
        write(30, 100);
        QVERIFY(QFileInfo(path).size() <= limit);
        QVERIFY(QFileInfo(previous).size() <= limit);
        QCOMPARE(numbers(path).last(), 129);
        // Older files have been dropped by now, but the two that remain must still join without a
        // gap.
        QCOMPARE(numbers(previous).last() + 1, numbers(path).first());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // one previous file only
        QCOMPARE(modeOf(path), 0600);
    }

    // Lines queued for later and lines written at once reach the file in the order they were given, and
    // every queued line is on disk once the log is gone.
    void queuedAndImmediateLinesKeepTheirOrderAndAreDownBeforeTheLogGoes()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = QDir(dir.path()).filePath(QLatin1StringView(AuditLog::fileName));
        QStringList expected;
        {
            // The inner block ends the log's life before the file is read, so lines still queued
            // have to be written by its destructor.
            const AuditLog log(path, clock);
            for (int i = 0; i < 600; ++i) {
                auto entry = log.entry(AuditLog::Entry::Event::action);
                entry.message = QString::number(i);
                expected.append(*entry.message);
                // Entries 50, 150 and so on to 550 are written at once. Each has to wait for the
                // queued lines before it, or it would overtake them.
                if (i % 100 == 50)
                    QVERIFY(log.record(entry));
                else
                    log.recordSoon(entry, [] { QFAIL("a line was lost"); });
            }
        }
        QStringList messages;
        const QList<QByteArray> lines = contents(path).split('\n');
        // The last element is the empty rest after the final line feed and is no JSON.
        for (const QByteArray& line : lines.first(lines.size() - 1)) {
            const auto entry = decodeJson<AuditLog::Entry>(line);
            QVERIFY(entry);
            messages.append(entry.value->message.value_or(QString()));
        }
        QCOMPARE(messages, expected);
        QCOMPARE(modeOf(path), 0600);
    }

    // A queued line is written without anyone asking for it: the writer starts on it at once. Lines that
    // follow while it waits to flush are taken along when the flush is due, all of them and in order.
    void queuedLineIsWrittenWithoutAFlush()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const AuditLog log = AuditLog::inFolder(dir.path(), clock);
        log.recordSoon(log.entry(AuditLog::Entry::Event::paired));
        // Polls for up to two seconds while the event loop runs, and nothing here calls flush().
        QTRY_COMPARE_WITH_TIMEOUT(contents(log.path()).count('\n'), 1, 2000);

        for (int burst = 0; burst < 5; ++burst) {
            for (int i = 0; i < 100; ++i) {
                auto entry = log.entry(AuditLog::Entry::Event::action);
                entry.message = QString::number(burst * 100 + i);
                // QFAIL returns only from the callback, but it still marks the test as failed.
                log.recordSoon(entry, [] { QFAIL("a line was lost"); });
            }
            // Five pauses of a third add up to more than one flush delay, so bursts arrive both
            // while a flush is pending and after it has come due.
            QTest::qWait(AuditLog::flushDelayMillis / 3);
        }
        // The "paired" line and 5 × 100 from the bursts.
        QTRY_COMPARE_WITH_TIMEOUT(contents(log.path()).count('\n'), 501, 2000);
        const QList<QByteArray> lines = contents(log.path()).split('\n');
        for (int i = 0; i < 500; ++i) {
            // Index 0 is the "paired" line, so entry i stands at i + 1.
            const auto entry = decodeJson<AuditLog::Entry>(lines[i + 1]);
            QVERIFY(entry);
            QCOMPARE(entry.value->message, std::optional(QString::number(i)));
        }
    }

    // A queued line that cannot be written is reported once on the loop, and at the latest by flush().
    void lostQueuedLineIsReported()
    {
        QTemporaryDir dir;
        ManualClock clock;
        // The folder is never made, so no file can be created in it.
        const AuditLog log = AuditLog::inFolder(dir.filePath(QStringLiteral("gone")), clock);
        int lost = 0;
        log.recordSoon(log.entry(AuditLog::Entry::Event::paired), [&] { ++lost; });
        QTRY_COMPARE_WITH_TIMEOUT(lost, 1, 2000);
        log.recordSoon(log.entry(AuditLog::Entry::Event::paired), [&] { ++lost; });
        // No event loop runs between this call and the check, so flush() has to make the report
        // itself before it returns.
        log.flush();
        QCOMPARE(lost, 2);
        // Gives a report still waiting on the loop its chance to arrive, which would count the
        // same line twice.
        QCoreApplication::processEvents();
        QCOMPARE(lost, 2);
    }

    void unwritableLogReportsFalse()
    {
        QTemporaryDir dir;
        ManualClock clock;
        // The log doesn't create the missing folder; record() returns false instead.
        const AuditLog inMissingFolder = AuditLog::inFolder(dir.filePath(QStringLiteral("gone")), clock);
        QVERIFY(!inMissingFolder.record(inMissingFolder.entry(AuditLog::Entry::Event::paired)));
        const AuditLog onAFolder(dir.path(), clock); // the path is a folder, not a file
        QVERIFY(!onAFolder.record(onAFolder.entry(AuditLog::Entry::Event::paired)));
    }
};

// A core application is enough here: the queued reports need an event loop but no display.
QTEST_GUILESS_MAIN(TestAuditLog)
#include "tst_auditlog.moc"
