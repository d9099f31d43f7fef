/*
 * Builds the bridge's parts, connects their signals and turns the windows' commands into calls on
 * those parts. The constructor runs openStores(), buildParts() and start() in that order; a store
 * that fails leaves its reason in m_storeError, the parts are still built, and start() then
 * reports the error and opens no socket. From there the phone link's signals drive the publisher,
 * the relay, the dispatcher and the hub, while a timer does the housekeeping. Choices made in the
 * windows go into both the observable status and the saved configuration. stop() shuts down in
 * steps and finishes later, from the event loop.
 */
#include "bridge/BridgeController.h"
#include "model/ThisComputer.h"

#include "agents/hub/DesktopLaunchers.h"
#include "base/AtomicFile.h"
#include "bridge/stores/FileSecretStore.h"
#include "bridge/stores/KeychainSecretStore.h"
#include "demo/DemoFixtures.h"
#include "platform/UnavailableDesktop.h"
#include "protocol/ProtocolVersion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcController, "pallisor.controller")

namespace {

const QString hookSocketName = QStringLiteral("hook.sock");

// The computer's name as people know it; the host name stands in for the desktop's computer name.
QString computerName()
{
    // An empty or blank host name falls back to the general noun, so phones aren't shown an empty
    // name by this step.
    const QString host = QHostInfo::localHostName().trimmed();
    return host.isEmpty() ? ThisComputer::noun() : host;
}

} // namespace

// Members are initialised in the order the header declares them: the settings, then the
// controller's own desktop, then the m_desktop reference, and the same for the layout map. Moving
// those declarations could bind a reference through a pointer that isn't set yet. The context
// monitor and the builtins come later because they take m_desktop.
BridgeController::BridgeController(BridgeOptions options, const Clock& clock, Settings settings,
                                   QObject* parent)
    : QObject(parent), m_clock(clock), m_settings(std::move(settings)), m_options(std::move(options)),
      m_ownDesktop(m_settings.desktop ? nullptr : std::make_unique<UnavailableDesktop>()),
      m_desktop(m_settings.desktop ? *m_settings.desktop : *m_ownDesktop),
      m_ownLayoutMap(m_settings.layoutMap ? nullptr : std::make_unique<LayoutMap>(m_desktop.layout())),
      m_layoutMap(m_settings.layoutMap ? *m_settings.layoutMap : *m_ownLayoutMap), m_context(m_desktop),
      m_builtins(m_desktop)
{
    // Settled before buildParts(), which hands the path to the hooks' upkeep.
    if (m_settings.executablePath.isEmpty())
        m_settings.executablePath = HookInstaller::runningExecutablePath();

    m_macName = computerName();
    // Only made here; it begins to listen in start(), once the identity is known and the signals
    // are connected.
    m_server = std::make_unique<BridgeServer>(m_clock, m_settings.handshakeTimeout);
    m_status.set(&BridgeState::accessibilityGranted, m_context.accessibilityGranted);
    m_mock = std::make_unique<MockHarness>(m_clock, m_settings.demoTimer);
    m_startedAt = m_clock.now();

    // A folder that can't be made shows up as the failures of what is read and written in it.
    AtomicFile::ensureFolder(m_options.dataDirectory, 0700);
    // Loaded before the stores open, because the identity's name is built from macID.
    m_config = BridgeConfig::load(configPath(), m_clock);
    m_status.set(&BridgeState::setupFinished, m_config.setupFinished);
    m_profiles = std::make_unique<ProfileStore>(m_options.dataDirectory, m_clock);
    m_audit = std::make_unique<AuditLog>(auditLogPath(), m_clock);
    AgentHub::Settings hubSettings;
    hubSettings.launchers =
        m_settings.agentLaunchers
            ? m_settings.agentLaunchers
            : std::make_shared<DesktopLaunchers>(m_desktop, m_layoutMap, m_settings.clipboard);
    m_agents = std::make_unique<AgentHub>(m_options.dataDirectory, m_clock, hubSettings);
    // Cleaning resolves the dots, so "/home/me/a/../b" becomes "/home/me/b". Without a configured
    // folder the builtins keep their own default.
    if (m_config.devProjectDirectory)
        m_builtins.defaultProjectDirectory =
            QDir::cleanPath(BridgeOptions::expandTilde(*m_config.devProjectDirectory));

    // The order matters: buildParts() passes on pointers to what openStores() made, and start()
    // uses the parts and checks m_storeError.
    openStores();
    buildParts();
    start();
}

BridgeController::~BridgeController()
{
    // The phones hear that the demo's decisions are over and see the live context again; the agents' own
    // decisions are left to the hub's going away.
    if (m_mock->playing() || m_relay->hasDemoDecisions()) {
        // The player stops before the withdrawal, so it can't add another decision after it. The
        // relay and the publisher can be used here even after a store error, since buildParts()
        // runs in that case too, and members are destroyed only after this body.
        m_mock->stop();
        m_relay->withdrawDemoDecisions();
        m_publisher->showLiveContext();
    }
}

// Returns at once; the wait for the phones runs on a timer, so stopped() needs a running event
// loop.
void BridgeController::stop()
{
    // A second call would start a second timer and emit stopped() twice.
    if (m_stopping)
        return;
    m_stopping = true;
    m_server->stop();
    // Withdrawn before closeAll(), while the phones' connections can still carry what the hub
    // sends about it.
    m_agents->withdrawAll();
    m_agents->server().stop();
    // A QPointer turns null when its object is deleted, which is how the timer below sees that a
    // peer has gone.
    const QList<QPointer<PeerConnection>> closing = m_link->closeAll();
    m_audit->flush();
    // Each peer goes once its close frame is answered, or after its grace period: wait for them all, and
    // never much longer than that grace.
    auto* waiting = new QTimer(this);
    waiting->setInterval(20);
    QElapsedTimer since;
    since.start();
    // The list and the elapsed timer are captured by value, as both locals end with stop(); the
    // copied timer still counts from the same start.
    connect(waiting, &QTimer::timeout, this, [this, waiting, closing, since] {
        // With no phones the list is empty and all_of is true, so the first tick, about 20 ms on,
        // finishes. Otherwise the limit is twice the grace: for a grace of 1000 ms, the first tick
        // at or after 2000 ms gives up waiting.
        const bool gone = std::all_of(closing.begin(), closing.end(), [](const auto& peer) { return !peer; });
        if (!gone && since.elapsed() < 2 * PeerConnection::closeGraceMillis)
            return;
        // Deleted later, not here, because this lambda is running from the timer's own signal.
        waiting->deleteLater();
        // Flushed again for entries recorded while the connections were closing.
        m_audit->flush();
        Q_EMIT stopped();
    });
    waiting->start();
}

QString BridgeController::auditLogPath() const
{
    return QDir(m_options.dataDirectory).filePath(QLatin1StringView(AuditLog::fileName));
}

QString BridgeController::configPath() const
{
    return QDir(m_options.dataDirectory).filePath(QLatin1StringView(BridgeConfig::fileName));
}

QString BridgeController::hookSocketPath() const
{
    return QDir(m_options.dataDirectory).filePath(hookSocketName);
}

// Stops at the first failure: m_pairing stays null or m_identity stays empty, and m_storeError
// says why. Code that runs after a failure must not dereference either.
void BridgeController::openStores()
{
    if (m_options.devSecretsFile)
        m_secrets = std::make_unique<FileSecretStore>(m_options.dataDirectory, m_clock);
    else
        m_secrets = std::make_unique<KeychainSecretStore>(m_settings.keychainService);

    auto pairing = PairingStore::open(*m_secrets, m_clock);
    if (!pairing) {
        m_storeError = pairing.error().text;
        return;
    }
    m_pairing = std::move(pairing.value());

    auto identity = TLSIdentity::loadOrCreate(*m_secrets, QStringLiteral("Pallisor Bridge ") + m_config.macID,
                                              m_clock, m_audit.get());
    if (!identity) {
        m_storeError = identity.error();
        return;
    }
    m_identity = identity.value();
}

// Also runs after a store error, so the pairing store and the identity are passed as pointers that
// may be null. The parts from the link to the dispatcher are made in the order the header declares
// them; destruction goes the other way, so the dispatcher is gone before the parts it was given
// references to.
void BridgeController::buildParts()
{
    const Clock& clock = m_clock;
    m_link = std::make_unique<PeerPhoneLink>(m_pairing.get(), *m_audit, clock,
                                             PeerPhoneLink::Identity{m_config.macID, m_macName});
    m_status.followSessions(m_link.get());
    m_hooks = std::make_unique<HookUpkeep>(m_status, *m_audit, m_settings.executablePath, hookSocketPath());
    m_codexTrust = std::make_unique<CodexTrust>(m_status);
    // The signal comes for whichever agent's hooks were written; the trust is told only about
    // Codex.
    connect(m_hooks.get(), &HookUpkeep::hooksWritten, m_codexTrust.get(), [this](AgentRef::Vendor target) {
        if (target == AgentRef::Vendor::codex)
            m_codexTrust->hooksWritten();
    });
    m_publisher = std::make_unique<ContextPublisher>(
        *m_link, ContextPublisher::Sources{*m_profiles, m_context, m_builtins, *m_mock}, m_status, clock,
        m_macName, m_startedAt);
    m_recorder = std::make_unique<ShortcutRecorder>(m_desktop.workspace(), m_desktop.layout(),
                                                    m_settings.recorderPanel);
    m_shortcuts = std::make_unique<ShortcutSession>(*m_recorder, m_desktop.accessibility(), m_layoutMap,
                                                    *m_link, *m_profiles, *m_audit);
    m_relay = std::make_unique<AgentRelay>(*m_agents, *m_link, m_status, *m_audit);
    // Only a hook Codex ran moves a Codex session: the trust follows the sessions the relay brings.
    connect(m_relay.get(), &AgentRelay::sessionsChanged, m_codexTrust.get(), &CodexTrust::sessionsChanged);
    // identity() points into m_identity, so that member must not be reset while the inviter lives.
    m_inviter = std::make_unique<PairingInviter>(m_status, *m_server, m_pairing.get(), identity(), clock,
                                                 PairingInviter::Identity{m_config.macID, m_macName});
    m_dispatcher = std::make_unique<PhoneMessageDispatcher>(
        PhoneMessageDispatcher::Collaborators{*m_link, *m_publisher, *m_shortcuts, *m_profiles, m_context,
                                              m_builtins, m_layoutMap, *m_audit, *m_agents});
}

// ---------------------------------------------------------------------------------------------------------
// Start-up and wiring

void BridgeController::start()
{
    // Presets and the profile status come before the error check, so the windows can show them
    // even when the bridge can't start.
    m_profiles->writePresets();
    m_publisher->refreshProfileStatus();
    // Returning here leaves the phone link unconnected, the hook socket and the listener closed
    // and the housekeeping timer unmade. Past this point both m_pairing and m_identity are
    // present.
    if (m_storeError) {
        m_status.set(&BridgeState::startupError, m_storeError);
        return;
    }
    m_status.set(&BridgeState::pairedPhones, m_pairing->phones());

    // The phone link.
    connect(m_link.get(), &PeerPhoneLink::sessionsChanged, &m_status, &BridgeStatus::sessionsChanged);
    // The status holds its own list of phones, so it is set again from the pairing store at each
    // change.
    connect(m_link.get(), &PeerPhoneLink::pairedPhonesChanged, this,
            [this] { m_status.set(&BridgeState::pairedPhones, m_pairing->phones()); });
    connect(m_link.get(), &PeerPhoneLink::phonePaired, m_inviter.get(), &PairingInviter::phonePaired);
    connect(m_inviter.get(), &PairingInviter::reissued, this, [this](const PairingInvite& invite) {
        if (!m_options.printPairing)
            return;
        if (const auto url = invite.url())
            Q_EMIT pairingPrinted(*url, auditLogPath());
    });
    // Direct connections run in the order they were made, so a new session is greeted before the
    // hub's phoneArrived, connected below, runs.
    connect(m_link.get(), &PeerPhoneLink::sessionBegan, this, &BridgeController::greet);
    connect(m_link.get(), &PeerPhoneLink::messageReceived, m_dispatcher.get(),
            &PhoneMessageDispatcher::dispatch);
    connect(m_link.get(), &PeerPhoneLink::sessionBegan, m_agents.get(), &AgentHub::phoneArrived);
    connect(m_link.get(), &PeerPhoneLink::lastPhoneLeft, m_agents.get(), &AgentHub::lastPhoneLeft);

    connect(&m_context, &ContextMonitor::changed, m_publisher.get(), &ContextPublisher::refreshContext);
    connect(&m_context, &ContextMonitor::accessibilityChanged, m_publisher.get(),
            &ContextPublisher::accessibilityChanged);
    m_context.start();
    // Publishes the context once in any case, rather than waiting for the monitor's first change.
    m_publisher->refreshContext();

    m_hooks->repoint();
    // Without recorded chat choices the relay gets an empty list.
    m_relay->start(hookSocketPath(), m_config.chatAgents.value_or(QList<BridgeConfig::ChatChoice>{}));
    // Connected before refresh(), so that what the first check finds reaches the publisher.
    connect(m_hooks.get(), &HookUpkeep::installedChanged, m_publisher.get(),
            &ContextPublisher::hooksInstalledChanged);
    m_hooks->refresh();

    connect(m_shortcuts.get(), &ShortcutSession::profilesChanged, m_publisher.get(),
            &ContextPublisher::refreshProfileStatus);
    connect(m_mock.get(), &MockHarness::messagePlayed, m_relay.get(), &AgentRelay::relayDemoMessage);
    connect(m_mock.get(), &MockHarness::playingChanged, this,
            [this] { m_status.set(&BridgeState::mockPlaying, m_mock->playing()); });

    // Both connections precede m_server->start(), so its first state change and its first phone
    // aren't missed.
    connect(m_server.get(), &BridgeServer::stateChanged, this, &BridgeController::serverStateChanged);
    connect(m_server.get(), &BridgeServer::newConnection, m_link.get(), &PeerPhoneLink::accept);
    const QMap<QString, QString> txt{{QStringLiteral("id"), m_config.macID},
                                     {QStringLiteral("v"), QString::number(ProtocolVersion::current)}};
    m_server->start(*m_identity, m_macName, txt, m_options.port);

    m_housekeeping = new QTimer(this);
    m_housekeeping->setInterval(m_settings.housekeepingInterval);
    connect(m_housekeeping, &QTimer::timeout, this, &BridgeController::housekeepingTick);
    m_housekeeping->start();

    // Played last, when messagePlayed already leads to the relay; a message played earlier would
    // be lost. A script other than burst plays the main loop.
    if (m_options.mock)
        m_mock->play(*m_options.mock == BridgeOptions::MockScript::burst ? DemoFixtures::burst()
                                                                         : DemoFixtures::mainLoop());
}

void BridgeController::playDemo(bool burst)
{
    // Withdrawn before playing, because demo decisions are tracked in the same hub: the other way
    // round could end a decision the new demo had just asked.
    m_agents->withdrawAll();
    m_mock->play(burst ? DemoFixtures::burst() : DemoFixtures::mainLoop());
}

void BridgeController::stopDemo()
{
    // Here the player stops first, so that no demo decision arrives after the withdrawal. Unlike
    // the destructor, this ends the agents' own waiting decisions too.
    m_mock->stop();
    m_agents->withdrawAll();
    m_publisher->showLiveContext();
}

void BridgeController::serverStateChanged(const BridgeServer::State& state)
{
    // Listening again on the port already listening only brings news of the advertisement (the daemon went
    // away or came back): the listener is the same, and the invite printed for it must keep working.
    const bool sameListener =
        m_status.state().serverState.isListening() && m_status.state().serverState.port == state.port;
    // Set only after sameListener is worked out; set earlier, the new state would be compared with
    // itself. Going from listening on 5000 to listening on 5000 prints nothing, 5000 to 5001
    // prints a new link, and so does 5000 again after a state that wasn't listening.
    m_status.set(&BridgeState::serverState, state);
    if (!state.isListening() || sameListener || !m_options.printPairing)
        return;
    auto invite = m_inviter->makeInvite();
    if (!invite)
        return;
    if (const auto url = invite->url())
        Q_EMIT pairingPrinted(*url, auditLogPath());
}

// A new session is brought up to date: what this computer shows first, then what the agents do.
void BridgeController::greet(const QString& phoneID, const QUuid& connectionID)
{
    m_publisher->greet(phoneID, connectionID);
    m_relay->greet(phoneID, connectionID);
}

// Runs on the timer made at the end of start(), so not at all after a store error. What only these
// calls notice waits for the next tick, up to about two seconds at the default interval.
void BridgeController::housekeepingTick()
{
    m_agents->pruneStaleSessions(m_clock.now());
    m_hooks->refresh();
    m_publisher->reloadIfChanged();
    m_inviter->expire();
}

void BridgeController::reloadProfiles()
{
    // Reloaded first, since the publisher and the broadcast below both read from this store.
    m_profiles->reload();
    m_publisher->refreshProfileStatus();
    m_publisher->refreshContext();
    m_link->broadcast(BridgeMessage::profileDefinitions(m_profiles->current()));
}

void BridgeController::finishSetup()
{
    // A repeat, such as "Done" followed by the window closing, returns before the file is written
    // again.
    if (m_config.setupFinished == true)
        return;
    m_config.setupFinished = true;
    m_config.save(configPath()); // a failed save is not reported: setup simply shows again next time
    m_status.set(&BridgeState::setupFinished, true);
}

void BridgeController::runSetupTest()
{
    using Kind = SetupTest::Kind;
    // One test at a time: a second request while the first waits is ignored.
    if (m_status.state().setupTest.kind == Kind::waiting)
        return;
    // Made and connected once, then reused. Connecting at each run would deliver one outcome
    // several times. The controller is its parent and deletes it.
    if (!m_setupTestRunner) {
        m_setupTestRunner = new SetupTestRunner(m_settings.executablePath, hookSocketPath(), this);
        connect(m_setupTestRunner, &SetupTestRunner::finished, this,
                [this](const SetupTestRunner::Outcome& outcome) {
                    using Outcome = SetupTestRunner::Outcome::Kind;
                    // An outcome other than these three counts as failed.
                    const Kind kind = outcome.kind == Outcome::approved   ? Kind::approved
                                      : outcome.kind == Outcome::rejected ? Kind::rejected
                                      : outcome.kind == Outcome::noAnswer ? Kind::noAnswer
                                                                          : Kind::failed;
                    m_status.set(&BridgeState::setupTest, SetupTest{kind, outcome.message});
                });
    }
    // Set before start(), so that an outcome emitted during that call isn't overwritten with
    // waiting; it also clears the last run's message.
    m_status.set(&BridgeState::setupTest, SetupTest{Kind::waiting, {}});
    m_setupTestRunner->start();
}

// ---------------------------------------------------------------------------------------------------------
// The user's own settings: hooks, phones and chat applications

void BridgeController::installHooks(AgentRef::Vendor target)
{
    m_hooks->install(target);
}

void BridgeController::removeHooks(AgentRef::Vendor target)
{
    m_hooks->remove(target);
}

void BridgeController::revokeRule(const QUuid& ruleID)
{
    m_agents->revokeRule(ruleID, std::nullopt);
}

void BridgeController::unpair(const QString& phoneID)
{
    // The status follows the link's pairedPhonesChanged, which a phone let go brings.
    if (const auto error = m_link->unpair(phoneID))
        qCWarning(lcController).noquote() << "Pallisor Bridge: couldn't unpair the phone:" << *error;
}

void BridgeController::setChatAgent(const QString& id, bool enabled, const std::optional<QString>& name)
{
    // An id that isn't in the catalogue is ignored, so it can't reach the configuration.
    const auto entry = ChatAgent::catalogueEntry(id);
    if (!entry)
        return;
    // Works on a copy, so the result can be compared with the status before anything is changed.
    QList<BridgeConfig::ChatChoice> choices = m_status.state().chatChoices;
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [&](const BridgeConfig::ChatChoice& c) { return c.id == id; });
    // A listed choice is erased when switched off and renamed when a name is given; an unlisted
    // one is appended when switched on, under the catalogue's name if none was given. The other
    // two cases, listed and on without a name, and unlisted and off, fall through unchanged.
    if (found != choices.end() && !enabled)
        choices.erase(found);
    else if (found != choices.end() && name)
        found->name = *name;
    else if (found == choices.end() && enabled)
        choices.append(BridgeConfig::ChatChoice{id, name.value_or(entry->agent.name)});
    // Nothing changed, so no save and no new sync: switching on a listed choice without a name
    // ends here.
    if (choices == m_status.state().chatChoices)
        return;
    m_status.set(&BridgeState::chatChoices, choices);
    // Removing the last choice stores an empty list rather than no value; start() treats the two
    // alike.
    m_config.chatAgents = choices;
    m_config.save(configPath()); // a failure leaves the choices in effect until the next save
    m_agents->syncChatSessions(ChatAgent::enabled(choices));
}
