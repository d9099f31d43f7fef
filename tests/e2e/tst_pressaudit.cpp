// Key presses are answered before their audit lines are written: the lines still reach the disk right
// after the replies, in the order of the presses, also when the bridge stops at once after a burst.
#include "kit/models/TextCodecs.h"
#include "kit/protocol/BridgeMessage.h"
#include "kit/protocol/PhoneMessage.h"
#include "tests/e2e/RunningBridge.h"

#include <QTest>

namespace {

// A key press that no profile defines: the bridge answers it without touching the desktop.
PhoneMessage press(const QUuid& invocation)
{
    return PhoneMessage::actionInvoke(ActionInvoke{invocation, QStringLiteral("not-defined")});
}

QList<QString> auditedInvocations(const TempDataFolder& folder)
{
    QList<QString> invocations;
    for (const JSONValue& entry : folder.auditEntries(QStringLiteral("action"))) {
        const JSONValue* id = entry[QStringLiteral("invocationID")];
        invocations.append(id && id->string() ? *id->string() : QString());
    }
    return invocations;
}

} // namespace

class TestPressAudit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void burstIsAuditedInOrderThoughTheBridgeStopsRightAfterIt()
    {
        PrivateHome home;
        RunningBridge bridge;
        QVERIFY(bridge.start());
        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        TestPhone phone(bridge.clock);
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));

        // One press: its line follows the reply to disk without anything else happening.
        const QUuid first = TextCodecs::randomUuid();
        phone.sendMessage(press(first));
        QVERIFY(phone.waitForFrameType(QStringLiteral("action.result")));
        QTRY_COMPARE_WITH_TIMEOUT(auditedInvocations(bridge.folder),
                                  QList<QString>{TextCodecs::uuidText(first)}, 2000);

        // A burst sent without waiting, all answered; then the bridge stops at once.
        QList<QString> pressed{TextCodecs::uuidText(first)};
        constexpr int burst = 300;
        for (int i = 0; i < burst; ++i) {
            const QUuid id = TextCodecs::randomUuid();
            pressed.append(TextCodecs::uuidText(id));
            phone.sendMessage(press(id));
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return phone.framesOfType(QStringLiteral("action.result")).size() == burst + 1; }, 20'000));
        bridge.stop();
        QCOMPARE(auditedInvocations(bridge.folder), pressed);
    }
};

QTEST_GUILESS_MAIN(TestPressAudit)
#include "tst_pressaudit.moc"
