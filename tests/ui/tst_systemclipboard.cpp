/*
 * Takes a snapshot of the clipboard through SystemClipboard, writes another text over it, restores
 * the snapshot and reads the outcome back through QApplication::clipboard(). The content comes
 * from this process or from a ClipboardOwner on the display named in DISPLAY, and it has to be in
 * place before taken() is called. taken() turns the callback of take() into a return value by
 * running the event loop, which the selection transfer needs as well. The last case measures that
 * loop with a watchdog while an owner stays silent.
 */
#include "tests/support/ClipboardOwner.h"
#include "tests/support/MainLoopWatchdog.h"
#include "tests/support/OwnX11Main.h"
#include "tests/support/TestDesktop.h"
#include "ui/SystemClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The snapshot's answer, which comes on a later turn of the loop.
std::optional<std::optional<DeliveryClipboard::Snapshot>> taken(SystemClipboard& clipboard,
                                                                int timeoutMs = 5000)
{
    // The outer optional is empty when no answer came within timeoutMs; the inner one is empty
    // when the answer was that there is no snapshot. Callers check the outer one first, as reading
    // through an empty optional is undefined.
    std::optional<std::optional<DeliveryClipboard::Snapshot>> answer;
    clipboard.take([&](std::optional<DeliveryClipboard::Snapshot> snapshot) { answer = snapshot; });
    (void)QTest::qWaitFor([&] { return answer.has_value(); }, timeoutMs);
    return answer;
}

} // namespace

// The clipboard a delivery pastes through, on an X server of its own: what the user had, in every format,
// comes back as it was, whether this process or another program held it; an owner that never delivers
// holds neither the loop nor the snapshot past its deadline.
class TestSystemClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFormatComesBack()
    {
        // The clipboard takes ownership of the data in setMimeData(), so it isn't deleted here.
        auto* held = new QMimeData;
        held->setText("the user's");
        held->setHtml("<b>the user's</b>");
        QApplication::clipboard()->setMimeData(held);

        SystemClipboard clipboard;
        const auto snapshot = taken(clipboard);
        QVERIFY(snapshot && *snapshot);
        // At least two, for the text and the HTML; the test leaves room for further formats.
        QVERIFY((*snapshot)->size() >= 2);
        clipboard.putText("from the phone");
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("from the phone"));
        clipboard.restore(**snapshot);
        // Asked for after restore(), since putText() and restore() replace the clipboard's data
        // and an earlier pointer would no longer be good.
        const QMimeData* back = QApplication::clipboard()->mimeData();
        QVERIFY(back);
        QCOMPARE(back->text(), QStringLiteral("the user's"));
        QCOMPARE(back->html(), QStringLiteral("<b>the user's</b>"));
    }

    void anEmptyClipboardStaysEmpty()
    {
        QApplication::clipboard()->clear();
        SystemClipboard clipboard;
        const auto snapshot = taken(clipboard);
        // An empty clipboard is a successful snapshot, not a missing one. Were it nullopt, there
        // would be nothing to restore and the phone's text would stay.
        QVERIFY(snapshot && *snapshot);
        clipboard.putText("from the phone");
        clipboard.restore(**snapshot);
        QVERIFY(QApplication::clipboard()->text().isEmpty());
    }

    void anotherProgramsClipboardComesBack()
    {
        // UTF8_STRING carries ï as two bytes, and STRING is Latin-1, where it is the single byte
        // ef. The refused format is announced like the others but has no bytes to give.
        ClipboardOwner owner(qgetenv("DISPLAY"), {{"UTF8_STRING", QByteArray("naïve text")},
                                                  {"STRING", QByteArray("na\xefve text")},
                                                  {"text/html", QByteArray("<i>naïve</i>")},
                                                  {"application/x-refused", std::nullopt}});
        // Qt learns that it lost the selection from an X event, so the check has to let the loop
        // run.
        QTRY_VERIFY(!QApplication::clipboard()->ownsClipboard());
        QVERIFY(owner.isOwner());
        // Well under the 5000 ms that taken() waits, so a refusal arrives as an answer and not as
        // a timeout.
        SystemClipboard clipboard(500ms);
        // A format the owner never delivers: no snapshot at all, and the clipboard stays the owner's.
        const auto refused = taken(clipboard);
        QVERIFY(refused);
        QCOMPARE(*refused, std::nullopt);
        QVERIFY(owner.isOwner());

        ClipboardOwner willing(qgetenv("DISPLAY"), {{"UTF8_STRING", QByteArray("naïve text")},
                                                    {"text/html", QByteArray("<i>naïve</i>")}});
        QTRY_VERIFY(willing.isOwner());
        const auto snapshot = taken(clipboard);
        QVERIFY(snapshot && *snapshot);
        // The snapshot goes by MIME names: the X target UTF8_STRING comes back as text/plain, with
        // the same bytes.
        const DeliveryClipboard::Snapshot expected{{"text/plain", QByteArray("naïve text")},
                                                   {"text/html", QByteArray("<i>naïve</i>")}};
        QCOMPARE(**snapshot, expected);
        clipboard.putText("from the phone");
        QVERIFY(!willing.isOwner());
        clipboard.restore(**snapshot);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("naïve text"));
        QCOMPARE(QApplication::clipboard()->mimeData()->html(), QStringLiteral("<i>naïve</i>"));
    }

    void anOwnerThatNeverDeliversHoldsNothing()
    {
        // Twenty formats, none of them ever delivered.
        QList<ClipboardOwner::Target> silent;
        for (int format = 0; format < 20; ++format)
            silent.append({"application/x-silent-" + QByteArray::number(format), std::nullopt});
        ClipboardOwner owner(qgetenv("DISPLAY"), silent);
        QTRY_VERIFY(owner.isOwner());
        QTRY_VERIFY(!QApplication::clipboard()->ownsClipboard());

        MainLoopWatchdog watchdog;
        watchdog.start();
        QElapsedTimer took;
        took.start();
        SystemClipboard clipboard(1s);
        const auto snapshot = taken(clipboard);
        const qint64 elapsed = took.elapsed();
        watchdog.stop();
        QVERIFY(snapshot);
        QCOMPARE(*snapshot, std::nullopt);
        // One deadline of 1 s plus slack passes. Twenty formats waited out in turn would need
        // about 20 s.
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
        QCOMPARE(owner.ignored(), 1); // given up at the first, not asked twenty times
        // The lateness below says something only if the watchdog really ticked while the snapshot
        // was pending.
        QVERIFY(watchdog.ticks() > 20);
        QVERIFY2(watchdog.worstLateness() <= 100ms,
                 qPrintable(QString::number(watchdog.worstLateness().count())));
    }
};

int main(int argc, char** argv)
{
    return runOnOwnX11<TestSystemClipboard>(argc, argv);
}

#include "tst_systemclipboard.moc"
