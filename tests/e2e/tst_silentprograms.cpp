// A clipboard owner that never delivers and a sound server that takes the connection and never answers
// must not hold the bridge. While a delivery takes the clipboard's snapshot, and while the phone presses the
// volume key twenty times, a probe on the main loop measures how late the loop runs, and an unrelated key
// press and a hook request are answered.
#include "PhoneDeck.h"
#include "RunningBridge.h"
#include "actions/KeyCodes.h"
#include "agents/hub/DesktopDelivery.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/sim/SimDesktop.h"
#include "protocol/PhoneMessage.h"
#include "tests/hub/HubFixture.h"
#include "tests/support/ClipboardOwner.h"
#include "tests/support/MainLoopWatchdog.h"
#include "tests/support/OwnX11Main.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"
#include "ui/SystemClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString frontID = QStringLiteral("org.example.Chat");
constexpr qint32 frontPid = 4100;

const char* profilesJson =
    "{\"version\": 1, \"profiles\": [{\"id\": \"chat\", \"name\": \"Chat\", \"symbol\": \"app\", "
    "\"matchBundleIDs\": [\"org.example.Chat\"], \"actions\": ["
    "{\"id\": \"chat.louder\", \"title\": \"Louder\", \"symbol\": \"v\", "
    "\"steps\": [{\"kind\": \"builtin\", \"value\": \"system.volume\"}]},"
    "{\"id\": \"chat.key\", \"title\": \"Key\", \"symbol\": \"k\", "
    "\"steps\": [{\"kind\": \"keystroke\", \"key\": \"k\", \"modifiers\": [\"command\"]}]}"
    "]}], \"system\": []}";

// The simulated desktop with the real sound output, which the test points at a server that never answers.
class SilentSoundDesktop final : public Desktop {
public:
    SimDesktop sim;
    PulseAudioOutput sound;

    Accessibility& accessibility() override { return sim.accessibility(); }
    KeyPoster& keys() override { return sim.keys(); }
    KeyboardLayout& layout() override { return sim.layout(); }
    Workspace& workspace() override { return sim.workspace(); }
    AudioOutput& audio() override { return sound; }
    MediaPlayers& mediaPlayers() override { return sim.mediaPlayers(); }
    DesktopSession& session() override { return sim.session(); }
    ProcessRunner& processes() override { return sim.processes(); }
};

} // namespace

class TestSilentPrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theLoopIsNeverHeld_data();
    void theLoopIsNeverHeld();

private:
    QTemporaryDir m_folder;
    QLocalServer m_silentServer;
    QList<QLocalSocket*> m_held;
};

void TestSilentPrograms::initTestCase()
{
    // Something listens where the sound server should be, takes the connection and never says a word.
    QVERIFY(m_silentServer.listen(m_folder.filePath(QStringLiteral("silent.sock"))));
    connect(&m_silentServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_silentServer.nextPendingConnection())
            m_held.append(socket);
    });
    qputenv("PULSE_SERVER", ("unix:" + m_silentServer.fullServerName()).toLocal8Bit());
}

void TestSilentPrograms::theLoopIsNeverHeld_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("a clipboard owner that never delivers") << "clipboard";
    QTest::newRow("a sound server that never answers") << "sound";
}

void TestSilentPrograms::theLoopIsNeverHeld()
{
    QFETCH(QString, program);
    SilentSoundDesktop desktop;
    desktop.sim.workspaceSim.addApp({{frontID, QStringLiteral("Chat"), frontPid},
                                     QStringLiteral("Chat"),
                                     QStringLiteral("/usr/share/applications/org.example.Chat.desktop"),
                                     {}});
    desktop.sim.workspaceSim.bringToFront(frontPid);
    RunningBridge bridge;
    bridge.desktop = &desktop;
    QVERIFY(TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")), profilesJson));
    QVERIFY(bridge.start());
    auto phone = bridge.pairPhone();
    QVERIFY(phone);
    const QString socket = bridge.controller->hookSocketPath();

    QList<ClipboardOwner::Target> silentFormats;
    for (int format = 0; format < 20; ++format)
        silentFormats.append({"application/x-silent-" + QByteArray::number(format), std::nullopt});
    ClipboardOwner owner(qgetenv("DISPLAY"), silentFormats);
    QTRY_VERIFY(owner.isOwner());
    SystemClipboard clipboard;
    LayoutMap layout(desktop.layout());
    DesktopDelivery delivery(
        {desktop.workspace(), desktop.keys(), desktop.accessibility(), clipboard, layout});

    MainLoopWatchdog watchdog;
    watchdog.start();
    QElapsedTimer operationTime;
    operationTime.start();
    std::optional<std::optional<DesktopDelivery::Failure>> delivered;
    QList<QUuid> presses;
    if (program == QLatin1String("clipboard")) {
        delivery.deliverToApp(QStringLiteral("from the phone"), frontID, std::nullopt,
                              [&](std::optional<DesktopDelivery::Failure> failure) { delivered = failure; });
    } else {
        QTRY_VERIFY(!m_held.isEmpty());
        for (int press = 0; press < 20; ++press) {
            presses.append(TextCodecs::randomUuid());
            phone->sendMessage(
                PhoneMessage::actionInvoke(ActionInvoke{presses.last(), QStringLiteral("chat.louder")}));
        }
    }

    // Meanwhile: an unrelated key and a hook request, each answered within a second.
    QTest::qWait(200);
    QElapsedTimer meanwhile;
    meanwhile.start();
    const QUuid key = TextCodecs::randomUuid();
    phone->sendMessage(PhoneMessage::actionInvoke(ActionInvoke{key, QStringLiteral("chat.key")}));
    const auto keyAnswer = PhoneDeck::answerTo(*phone, key, 1000);
    QVERIFY(keyAnswer);
    QCOMPARE(keyAnswer->status, ActionResult::Status::success);
    QVERIFY2(meanwhile.elapsed() < 1000, qPrintable(QString::number(meanwhile.elapsed())));
    meanwhile.restart();
    HubTest::Hook hook(socket, HubTest::hookEvent(QStringLiteral("SessionStart"), QStringLiteral("silent-1"),
                                                  bridge.folder.path()));
    const auto hookOutput = hook.output(1000);
    QCOMPARE(hookOutput, std::optional<QByteArray>(""));
    QVERIFY2(meanwhile.elapsed() < 1000, qPrintable(QString::number(meanwhile.elapsed())));

    // Each operation ends with the failure it has for a program that does not answer.
    if (program == QLatin1String("clipboard")) {
        QTRY_VERIFY_WITH_TIMEOUT(delivered.has_value(), 5000);
        QCOMPARE(*delivered, std::optional(DesktopDelivery::Failure::other));
        QVERIFY(owner.isOwner()); // nothing was put there: the user's clipboard is as it was
    } else {
        for (const QUuid& press : presses) {
            const auto result = PhoneDeck::answerTo(*phone, press, 5000);
            QVERIFY(result);
            QCOMPARE(result->status, ActionResult::Status::failure);
            QCOMPARE(result->message, std::optional(QStringLiteral("No sound output device.")));
        }
    }
    const qint64 took = operationTime.elapsed();
    // The probe watches for a while longer, as the sound output's retries go on in the background.
    QTest::qWait(int(std::max<qint64>(0, 1500 - took)));
    watchdog.stop();
    qInfo("%s: answered after %lld ms; the main loop was late by %lld ms at most over %d probes",
          qPrintable(program), took, qint64(watchdog.worstLateness().count()), watchdog.ticks());
    QVERIFY2(took < 6000, qPrintable(QString::number(took)));
    QVERIFY(watchdog.ticks() > 50);
    QVERIFY2(watchdog.worstLateness() <= 100ms,
             qPrintable(QString::number(watchdog.worstLateness().count())));
}

int main(int argc, char** argv)
{
    return runOnOwnX11<TestSilentPrograms>(argc, argv);
}

#include "tst_silentprograms.moc"
