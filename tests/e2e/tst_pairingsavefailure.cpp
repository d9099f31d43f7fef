// A pairing that can't be stored: the phone hears that, and nothing of this computer's files; the reason
// with its path goes to the audit log (and standard error) only.
#include "tests/e2e/RunningBridge.h"

#include "base/TextCodecs.h"

#include <QProcess>
#include <QTest>

namespace {
// A folder made immutable for as long as the object lives: nothing in it can be created, renamed or
// removed, root or not.
class ImmutableFolder {
public:
    explicit ImmutableFolder(QString folder) : m_folder(std::move(folder))
    {
        m_on = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_folder}) == 0;
    }
    ~ImmutableFolder() { release(); }
    bool isOn() const { return m_on; }
    void release()
    {
        if (m_on)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_folder});
        m_on = false;
    }

private:
    QString m_folder;
    bool m_on = false;
};
} // namespace

class TestPairingSaveFailure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thePhoneGetsNoPath()
    {
        PrivateHome home;
        RunningBridge bridge;
        QVERIFY(bridge.start());
        // An audit line first, so the log exists before the folder is closed.
        {
            TestPhone refused(bridge.clock);
            QVERIFY(refused.connectTo(bridge.port(), bridge.fingerprint()));
            refused.sendPair(QString(32, QLatin1Char('x')));
            QVERIFY(refused.waitForRejection());
        }
        QTRY_COMPARE_WITH_TIMEOUT(bridge.folder.auditEntries("rejected").size(), 1, 5000);

        const std::optional<PairingInvite> invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        ImmutableFolder closed(bridge.folder.path());
        if (!closed.isOn())
            QSKIP("the data folder can't be made immutable here (chattr)");
        TestPhone phone(bridge.clock);
        const bool paired = phone.pair(invite->port, invite->certSHA256, invite->token);
        QVERIFY(phone.waitForRejection());
        const auto rejection = phone.rejection();
        QTRY_COMPARE_WITH_TIMEOUT(bridge.folder.auditEntries("rejected").size(), 2, 5000);
        closed.release();

        QVERIFY(!paired);
        QCOMPARE(rejection->reason, Rejection::Reason::malformed);
        QCOMPARE(rejection->message,
                 std::optional<QString>("Couldn't store the pairing: this computer couldn't save it."));
        const JSONValue entry = bridge.folder.auditEntries("rejected").at(1);
        const QString* message = entry["message"] ? entry["message"]->string() : nullptr;
        QVERIFY(message);
        QVERIFY2(message->startsWith("pairing couldn't be stored: ") &&
                     message->contains(bridge.folder.path()),
                 qPrintable(*message));
    }
};

QTEST_GUILESS_MAIN(TestPairingSaveFailure)
#include "tst_pairingsavefailure.moc"
