#pragma once

#include "base/Clock.h"
#include "base/TextCodecs.h"
#include "bridge/BridgeController.h"
#include "bridge/BridgeOptions.h"
#include "protocol/PairingInvite.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/TestPhone.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

// The frames a newly paired phone gets first while no agent session runs.
inline const QStringList burstWithoutAgents{QStringLiteral("profile.definitions"),
                                            QStringLiteral("bridge.health"), QStringLiteral("mac.context"),
                                            QStringLiteral("rules.list")};

// A bridge controller in the test's own process, as the application makes it from "--data-dir D --port 0",
// on a manual clock that starts at the real time (so the certificate it makes is valid today) and moves
// only when the test moves it.
struct RunningBridge {
    TempDataFolder folder;
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    StepTimer* demoTimer = nullptr;         // handed to the controller at start, which then owns it
    RecorderPanel* recorderPanel = nullptr; // where a new shortcut is typed; the caller keeps it
    Desktop* desktop = nullptr;             // the desktop it controls, the caller's; none when null
    std::unique_ptr<BridgeController> controller;

    // Constructs the controller, with any further launch options, and waits for its listener.
    bool start(std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(10),
               const QStringList& moreArguments = {})
    {
        BridgeController::Settings settings;
        settings.handshakeTimeout = handshakeTimeout;
        settings.demoTimer = demoTimer;
        settings.recorderPanel = recorderPanel;
        settings.desktop = desktop;
        const BridgeOptions options =
            BridgeOptions::parse(QStringList{QStringLiteral("pallisor-bridge"), QStringLiteral("--data-dir"),
                                             folder.path(), QStringLiteral("--port"), QStringLiteral("0")} +
                                 moreArguments);
        controller = std::make_unique<BridgeController>(options, clock, settings);
        return QTest::qWaitFor([this] { return controller->status().state().serverState.isListening(); },
                               TestPhone::waitMillis);
    }

    // Ends the controller and lets the loop deliver what its closing connections still have to say.
    void stop()
    {
        controller.reset();
        QCoreApplication::processEvents();
    }

    // Pairs a new phone (a new id, this name) with a fresh invite and waits for the first `burst` frames it
    // gets; null when either fails.
    std::unique_ptr<TestPhone> pairPhone(const QString& name = QStringLiteral("Test Phone"),
                                         qsizetype burst = burstWithoutAgents.size())
    {
        const std::optional<PairingInvite> invite = controller->makeInvite();
        if (!invite)
            return nullptr;
        auto phone = std::make_unique<TestPhone>(
            clock, TestPhone::Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), name, {}});
        if (!phone->pair(invite->port, invite->certSHA256, invite->token) || !phone->waitForFrames(burst))
            return nullptr;
        return phone;
    }

    quint16 port() const { return controller->status().state().serverState.port; }
    QString fingerprint() const { return PairingInvite::fingerprint(controller->identity()->certificateDER); }
    QString macID() const { return controller->config().macID; }
};

// What the phone got after its first `from` frames, read as Payload, in order.
template <typename Payload>
QList<Payload> received(const TestPhone& phone, qsizetype from = burstWithoutAgents.size())
{
    QList<Payload> found;
    for (qsizetype index = from; index < qsizetype(phone.frames().size()); ++index)
        if (const auto message = phone.messageAt(index); message && message->as<Payload>())
            found.append(*message->as<Payload>());
    return found;
}

// The agents' settings live under the home folder, and the bridge looks at them at start-up: every test
// that starts a bridge gets a home of its own, so no test reads or rewrites the user's files. Nor does it
// advertise anything: outside the advertisement test's confined daemon, the system bus is pointed nowhere,
// so a bridge under test can never take a name that test expects to be free.
class PrivateHome {
public:
    PrivateHome()
    {
        if (qEnvironmentVariableIsEmpty("PALLISOR_AVAHI_NETNS"))
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pallisor-test-system-bus");
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("CODEX_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};
