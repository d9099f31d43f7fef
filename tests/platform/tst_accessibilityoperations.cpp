// An accessibility operation runs off the main loop and answers on it exactly once: with its result, or
// with nothing when its deadline passes first, and never once its context is gone.
#include "platform/sim/SimAccessibility.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr qint32 appPid = 4242;

// One entry in given for each call of the answer callback, so its size shows a second answer as
// well as a missing one. An entry is nullopt when no title came.
struct Answers {
    QList<std::optional<QString>> given;
    QElapsedTimer clock;
};

// Reads the title of the menu bar's first item.
std::optional<QString> firstTitle(SimAccessibility& accessibility, const AccessibilityDeadline& deadline)
{
    // The three reads, menu bar, items and title, share one deadline, so time spent on an early
    // one is gone for the later ones. An empty list ends it before a title is asked for.
    const QList<MenuNode> items = accessibility.items(accessibility.menuBar(appPid, deadline), deadline);
    return items.isEmpty() ? std::nullopt : accessibility.title(items.first(), deadline);
}

} // namespace

class TestAccessibilityOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersOnceWithTheResultOrNothingAtTheDeadline_data()
    {
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("an application that answers") << 0 << true;
        // 150 ms is under both limits used below, 200 ms for one request and 300 ms for the whole.
        // Only the reads of firstTitle added up, 3 x 150 = 450 ms, overrun.
        QTest::newRow("one too slow for the deadline") << 150 << false;
    }
    void answersOnceWithTheResultOrNothingAtTheDeadline()
    {
        QFETCH(int, answerMs);
        QFETCH(bool, answered);
        SimAccessibility accessibility;
        accessibility.setMenuBar(appPid, {SimAccessibility::MenuItem{QStringLiteral("File")}});
        accessibility.answerTime = std::chrono::milliseconds(answerMs);
        QObject context;
        Answers answers;
        answers.clock.start();
        qint64 at = -1;
        accessibility.run<std::optional<QString>>(
            AccessibilityDeadline(300ms, 200ms), &context,
            [&accessibility](const AccessibilityDeadline& deadline) {
                return firstTitle(accessibility, deadline);
            },
            [&](std::optional<std::optional<QString>> title) {
                at = answers.clock.elapsed();
                // The outer optional is empty when the operation gave no result, the inner one
                // when it ran but found no title. Both become nullopt here.
                answers.given.append(title.value_or(std::nullopt));
            });
        QVERIFY(answers.given.isEmpty()); // never before the loop turns
        QTRY_COMPARE_WITH_TIMEOUT(answers.given.size(), 1, 2000);
        QTest::qWait(500); // a late result is dropped, not given a second time
        QCOMPARE(answers.given.size(), 1);
        QCOMPARE(answers.given.first(), answered ? std::optional(QStringLiteral("File")) : std::nullopt);
        // A failed read would give nullopt too, so the time shows that the deadline gave the
        // answer: about 300 ms, with 20 ms of slack below and more above for a loaded machine.
        if (!answered)
            QVERIFY2(at >= 280 && at < 600, qPrintable(QString::number(at)));
    }

    void neverAnswersAContextThatIsGone()
    {
        SimAccessibility accessibility;
        accessibility.setMenuBar(appPid, {SimAccessibility::MenuItem{QStringLiteral("File")}});
        accessibility.answerTime = 50ms;
        int calls = 0;
        {
            // The context dies at the end of this block, right after run returns and before the
            // loop has turned. The simulator and the counter live outside it, since the callbacks
            // hold references to them.
            QObject context;
            accessibility.run<std::optional<QString>>(
                AccessibilityDeadline(300ms, 200ms), &context,
                [&accessibility](const AccessibilityDeadline& deadline) {
                    return firstTitle(accessibility, deadline);
                },
                [&](std::optional<std::optional<QString>>) { ++calls; });
        }
        // Waits beyond the 300 ms deadline, so that neither a result nor the empty answer at the
        // deadline can still be on its way when the calls are counted.
        QTest::qWait(600);
        QCOMPARE(calls, 0);
    }

    void requestsNeverWaitPastTheDeadline()
    {
        const AccessibilityDeadline deadline(100ms, 1500ms);
        QVERIFY(deadline.requestWait() <= 100ms);
        QCOMPARE(AccessibilityDeadline(5s, 200ms).requestWait(), 200ms);
        QCOMPARE(AccessibilityDeadline(5s, 1500ms).capped(500ms).requestWait(), 500ms);
        const AccessibilityDeadline past(0ms, 200ms);
        QVERIFY(past.expired());
        // Even an expired deadline gives a wait of 1 ms, never zero or a negative time.
        QCOMPARE(past.requestWait(), 1ms);
    }
};

QTEST_GUILESS_MAIN(TestAccessibilityOperations)
#include "tst_accessibilityoperations.moc"
