// What the phone road puts in the audit log. Key presses are answered before their audit lines are written:
// the lines still reach the disk right after the replies, in the order of the presses, also when the bridge
// stops at once after a burst. Texts that a phone or a stranger chooses take a bounded room on a line.
#include "base/TextCodecs.h"
#include "protocol/BridgeMessage.h"
#include "protocol/PhoneMessage.h"
#include "tests/e2e/RunningBridge.h"

#include <QTest>

namespace {

// A key press that no profile defines: the bridge answers it without touching the desktop.
PhoneMessage press(const QUuid& invocation)
{
    return PhoneMessage::actionInvoke(ActionInvoke{invocation, QStringLiteral("not-defined")});
}

// "a" followed by combining marks: one grapheme cluster of about 200 kB in UTF-8.
QString hugeCluster()
{
    return QStringLiteral("a") + QString(100'000, QChar(0x0301));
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

class TestPhoneAudit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test gets a bridge of its own, in a home of its own, with an invite to pair.
    void init()
    {
        m_home = std::make_unique<PrivateHome>();
        m_bridge = std::make_unique<RunningBridge>();
        QVERIFY(m_bridge->start());
        m_invite = m_bridge->controller->makeInvite();
        QVERIFY(m_invite);
    }
    void cleanup()
    {
        m_bridge.reset();
        m_home.reset();
    }

    void burstIsAuditedInOrderThoughTheBridgeStopsRightAfterIt()
    {
        RunningBridge& bridge = *m_bridge;
        const PairingInvite* invite = &*m_invite;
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

    // A stranger without the token chooses the id and name it sends: each refusal costs a short line.
    void refusedPairingWithHugeNamesCostsALittleAudit()
    {
        RunningBridge& bridge = *m_bridge;
        const PairingInvite* invite = &*m_invite;
        TestPhone stranger(bridge.clock, {hugeCluster(), hugeCluster(), {}});
        QVERIFY(stranger.connectTo(invite->port, invite->certSHA256));
        stranger.sendPair(QStringLiteral("not the token"));
        QVERIFY(stranger.waitForRejection());
        QTRY_COMPARE_WITH_TIMEOUT(bridge.folder.auditEntries(QStringLiteral("rejected")).size(), 1, 2000);
        const QList<QByteArray> lines = bridge.folder.auditLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.front().size() < 4096, lines.front().left(200).constData());
    }

    // A paired phone's action id reaches the log bounded too, while its answer names the whole id.
    void hugeActionIDIsBoundedInTheLog()
    {
        RunningBridge& bridge = *m_bridge;
        const PairingInvite* invite = &*m_invite;
        TestPhone phone(bridge.clock);
        QVERIFY(phone.pair(invite->port, invite->certSHA256, invite->token));
        const QString actionID = QStringLiteral("custom.") + QString(300'000, u'é');
        phone.sendMessage(PhoneMessage::actionInvoke(ActionInvoke{TextCodecs::randomUuid(), actionID}));
        QVERIFY(phone.waitForFrameType(QStringLiteral("action.result")));
        const auto answers = phone.framesOfType(QStringLiteral("action.result"));
        QCOMPARE(answers.front().message->payload.as<ActionResult>()->actionID, actionID);
        QTRY_COMPARE_WITH_TIMEOUT(bridge.folder.auditEntries(QStringLiteral("action")).size(), 1, 2000);
        const JSONValue entry = bridge.folder.auditEntries(QStringLiteral("action")).front();
        const JSONValue* logged = entry[QStringLiteral("actionID")];
        QVERIFY(logged && logged->string());
        QVERIFY(logged->string()->startsWith(QStringLiteral("custom.")));
        QVERIFY(logged->string()->endsWith(QStringLiteral("…")));
        QVERIFY(logged->string()->toUtf8().size() <= 1024);
    }

private:
    std::unique_ptr<PrivateHome> m_home;
    std::unique_ptr<RunningBridge> m_bridge;
    std::optional<PairingInvite> m_invite;
};

QTEST_GUILESS_MAIN(TestPhoneAudit)
#include "tst_phoneaudit.moc"
