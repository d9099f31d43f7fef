#include "bridge/BridgeController.h"

#include "bridge/FileSecretStore.h"
#include "bridge/KeychainSecretStore.h"
#include "demo/DemoFixtures.h"
#include "kit/models/ActionSymbols.h"
#include "kit/models/DecisionQueue.h"
#include "kit/models/JsonWriter.h"
#include "kit/models/TextCodecs.h"
#include "kit/models/UnicodeText.h"
#include "kit/protocol/Envelope.h"
#include "kit/protocol/MessageSigner.h"
#include "kit/protocol/ProtocolVersion.h"
#include "kit/protocol/WireCoding.h"
#include "mac/KeyCodes.h"
#include "mac/MenuShortcutFinder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcController, "pallisor.controller")

namespace {

const QString auditFileName = QStringLiteral("audit.jsonl");
const QString hookSocketName = QStringLiteral("hook.sock");
const QString bridgeVersion = QStringLiteral(PALLISOR_VERSION);
const QString middleDot = QStringLiteral(" · ");
// How much of a phone's id and name an unpaired sender gets into the audit log.
constexpr qsizetype unpairedTextLimit = 256;

// The computer's name as people know it; the host name stands in for the desktop's computer name.
QString computerName()
{
    const QString host = QHostInfo::localHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("Mac") : host;
}

// Agent sessions newest first; equal times by the greater id first.
QList<AgentSession> inHubOrder(QList<AgentSession> sessions)
{
    std::stable_sort(sessions.begin(), sessions.end(), [](const AgentSession& a, const AgentSession& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id > b.id;
    });
    return sessions;
}

bool isInstalled(const ClaudeHookInstaller::Status& status)
{
    return status.kind == ClaudeHookInstaller::Status::Kind::installed;
}

} // namespace

BridgeController::BridgeController(BridgeOptions options, QObject* parent)
    : BridgeController(std::move(options), Settings(), parent)
{
}

BridgeController::BridgeController(BridgeOptions options, Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_options(std::move(options))
{
    if (m_settings.executablePath.isEmpty())
        m_settings.executablePath = ClaudeHookInstaller::runningExecutablePath();

    m_macName = computerName();
    m_server = std::make_unique<BridgeServer>(*m_settings.clock);
    m_accessibilityGranted = m_context.accessibilityGranted;
    m_decisions = std::make_unique<DecisionBroker>(*m_settings.clock);
    m_mock = std::make_unique<MockHarness>();
    m_startedAt = now();

    // A folder that can't be made shows up as the failures of what is read and written in it.
    AtomicFile::ensureFolder(m_options.dataDirectory, 0700);
    m_config = BridgeConfig::load(configPath());
    m_profiles = std::make_unique<ProfileStore>(m_options.dataDirectory);
    m_audit = std::make_unique<AuditLog>(auditLogPath(), *m_settings.clock);
    m_agents = std::make_unique<AgentHub>(m_options.dataDirectory);
    if (m_config.devProjectDirectory)
        m_builtins.defaultProjectDirectory =
            QDir::cleanPath(BridgeOptions::expandTilde(*m_config.devProjectDirectory));

    start();
}

BridgeController::~BridgeController()
{
    // Connections may still report their close while the controller goes away; they must find nothing.
    // Peers still open report their close while they go down with the controller; nobody must hear it.
    for (PeerConnection* peer : findChildren<PeerConnection*>())
        peer->disconnect(this);
}

QString BridgeController::auditLogPath() const
{
    return QDir(m_options.dataDirectory).filePath(auditFileName);
}

QString BridgeController::configPath() const
{
    return QDir(m_options.dataDirectory).filePath(QLatin1StringView(BridgeConfig::fileName));
}

QString BridgeController::hookSocketPath() const
{
    return QDir(m_options.dataDirectory).filePath(hookSocketName);
}

ActionExecutor& BridgeController::executor()
{
    if (!m_executor)
        m_executor = std::make_unique<ActionExecutor>(m_builtins);
    return *m_executor;
}

void BridgeController::setInvite(std::optional<PairingInvite> invite)
{
    update(m_invite, std::move(invite), "invite");
}

void BridgeController::setSetupTest(SetupTest test)
{
    update(m_setupTest, std::move(test), "setupTest");
}

void BridgeController::setSessions(QList<PhoneSession> sessions)
{
    m_sessions = std::move(sessions);
    Q_EMIT stateChanged(QStringLiteral("sessions"));
}

void BridgeController::setPairedPhonesFromStore()
{
    update(m_pairedPhones, m_pairing ? m_pairing->phones() : QList<PairedPhone>{}, "pairedPhones");
}

bool BridgeController::needsSetup() const
{
    return m_config.setupFinished == std::optional(false) || m_pairedPhones.isEmpty() ||
           !m_accessibilityGranted;
}

void BridgeController::record(AuditLog::Entry entry)
{
    m_audit->record(entry); // bookkeeping: a failed write is dropped
}

// ---------------------------------------------------------------------------------------------------------
// Start-up and callbacks

void BridgeController::start()
{
    m_profiles->writePresets();
    refreshProfileStatus();

    if (m_options.devSecretsFile)
        m_secrets = std::make_unique<FileSecretStore>(m_options.dataDirectory);
    else
        m_secrets = std::make_unique<KeychainSecretStore>(m_settings.keychainService);

    auto pairing = PairingStore::open(*m_secrets);
    if (!pairing) {
        update(m_startupError, std::optional(pairing.error().text), "startupError");
        return;
    }
    m_pairing = std::move(pairing.value());
    setPairedPhonesFromStore();

    auto identity = TLSIdentity::loadOrCreate(*m_secrets, QStringLiteral("Pallisor Bridge ") + m_config.macID,
                                              *m_settings.clock, m_audit.get());
    if (!identity) {
        update(m_startupError, std::optional(identity.error()), "startupError");
        return;
    }
    m_identity = identity.value();

    QPointer<BridgeController> self(this);
    m_context.onChange = [self] {
        if (self)
            self->refreshContext();
    };
    m_context.onAccessibilityChange = [self] {
        if (self)
            self->accessibilityChanged();
    };
    m_context.start();
    refreshContext();

    m_decisions->onResolved = [self](const DecisionRequest& request, DecisionOutcome outcome,
                                     const std::optional<QString>& phone,
                                     const std::optional<DecisionReply>& reply) {
        if (self)
            self->decisionResolved(request, outcome, phone, reply);
    };
    repointHooks();
    wireAgents();

    m_recorder.onCapture = [self](const ShortcutRecorder::Session& session) {
        if (self)
            self->recorderCaptured(session);
    };
    m_recorder.onCancel = [self](const ShortcutRecorder::Session& session) {
        if (self)
            self->recorderCancelled(session);
    };
    m_mock->emit = [self](const BridgeMessage& message) {
        if (self)
            self->mockEmitted(message);
    };
    m_mock->onStateChange = [self] {
        if (self)
            self->update(self->m_mockPlaying, self->m_mock->playing, "mockPlaying");
    };

    connect(m_server.get(), &BridgeServer::stateChanged, this, &BridgeController::serverStateChanged);
    connect(m_server.get(), &BridgeServer::newConnection, this, &BridgeController::acceptConnection);
    const QMap<QString, QString> txt{{QStringLiteral("id"), m_config.macID},
                                     {QStringLiteral("v"), QString::number(ProtocolVersion::current)}};
    m_server->start(*m_identity, m_macName, txt, m_options.port);

    m_housekeeping = new QTimer(this);
    m_housekeeping->setInterval(m_settings.housekeepingInterval);
    connect(m_housekeeping, &QTimer::timeout, this, &BridgeController::housekeepingTick);
    m_housekeeping->start();

    if (m_options.mock) {
        const DemoScript script = *m_options.mock == BridgeOptions::MockScript::burst
                                      ? DemoFixtures::burst()
                                      : DemoFixtures::mainLoop();
        m_mock->play(script.name, script.steps, script.loops);
    }
}

void BridgeController::repointHooks()
{
    const QString running = m_settings.executablePath;
    // On this platform there is no application bundle in /Applications: a copy counts as installed when it
    // lives in the system's program folders.
    const bool runningInstalled =
        running.startsWith(QStringLiteral("/usr/")) || running.startsWith(QStringLiteral("/opt/"));
    for (auto target : {ClaudeHookInstaller::Target::claudeCode, ClaudeHookInstaller::Target::codex}) {
        ClaudeHookInstaller installer = hookInstaller(target);
        const QSet<QString> paths = installer.installedExecutablePaths();
        if (paths.isEmpty() || paths == QSet<QString>{running})
            continue;
        const bool anotherCopyExists =
            std::any_of(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); });
        if (anotherCopyExists && !runningInstalled)
            continue;
        auto installed = installer.install();
        if (!installed) {
            update(m_hooksError, std::optional(installed.error()), "hooksError");
            continue;
        }
        QStringList old(paths.begin(), paths.end());
        old.sort();
        AuditLog::Entry entry;
        entry.time = now();
        entry.event = AuditLog::Entry::Event::hooks;
        entry.status = QStringLiteral("repointed");
        entry.message = installer.settingsPath + middleDot + old.join(QStringLiteral(", ")) +
                        QStringLiteral(" → ") + running;
        record(entry);
    }
}

void BridgeController::wireAgents()
{
    QPointer<BridgeController> self(this);
    m_agents->hasConnectedPhone = [self] { return self && !self->m_sessions.isEmpty(); };
    m_agents->ask = [self](const DecisionRequest& request) {
        if (!self)
            return;
        self->m_decisions->track(request);
        self->broadcast(request.kind == DecisionRequest::Kind::question
                            ? BridgeMessage::questionAsked(request)
                            : BridgeMessage::approvalRequested(request));
    };
    m_agents->cancel = [self](const QUuid& id) {
        if (self)
            self->m_decisions->withdraw(id);
    };
    m_agents->broadcast = [self](const BridgeMessage& message) {
        if (self)
            self->broadcast(message);
    };
    m_agents->record = [self](const AuditLog::Entry& entry) {
        if (self)
            self->record(entry);
    };
    m_agents->onChange = [self] {
        if (self)
            self->setAgentLists();
    };

    m_agents->start(hookSocketPath());
    update(m_hookSocketError, m_agents->server().error(), "hookSocketError");
    update(m_chatChoices, m_config.chatAgents.value_or(QList<BridgeConfig::ChatChoice>{}), "chatChoices");
    m_agents->syncChatSessions(ChatAgent::enabled(m_chatChoices));
    setAgentLists();
    refreshHooksStatus();
}

QList<AgentSession> BridgeController::hubSessions() const
{
    QList<AgentSession> sessions;
    for (const auto& [id, session] : m_agents->sessions())
        sessions.append(session);
    return sessions;
}

void BridgeController::setAgentLists()
{
    update(m_agentSessions, inHubOrder(hubSessions()), "agentSessions");
    update(m_allowRules, m_agents->rules(), "allowRules");
}

void BridgeController::accessibilityChanged()
{
    update(m_accessibilityGranted, m_context.accessibilityGranted, "accessibilityGranted");
    broadcast(BridgeMessage::bridgeHealth(bridgeHealth()));
    refreshContext();
}

void BridgeController::decisionResolved(const DecisionRequest& request, DecisionOutcome outcome,
                                        const std::optional<QString>& phoneID,
                                        const std::optional<DecisionReply>& reply)
{
    AuditLog::Entry entry;
    entry.time = now();
    entry.event = AuditLog::Entry::Event::decision;
    entry.phoneID = phoneID;
    if (phoneID)
        entry.phoneName = phoneName(*phoneID);
    entry.actionID = request.actionKind;
    entry.invocationID = request.id;
    entry.status = enumText(outcome);
    entry.message =
        QStringList{request.agent.name, request.project, enumText(request.riskTier), request.summary}.join(
            middleDot);
    record(entry);

    m_agents->resolve(request, outcome, reply);
    broadcast(BridgeMessage::decisionResolved(DecisionResolved{request.id, outcome}));
}

void BridgeController::recorderCaptured(const ShortcutRecorder::Session& session)
{
    if (!session.step)
        return;
    const ActionStep step = *session.step;
    const std::optional<QString> display = step.chordDisplay(HostPlatform::macos);
    ShortcutStatus captured;
    captured.requestID = session.request.requestID;
    captured.state = ShortcutStatus::State::captured;
    captured.display = display;
    sendShortcutStatus(captured, session.phoneID, session.connection);

    if (!session.previousApp)
        return;
    // The menu search may take a while: run it off the main thread and compare the answer with the
    // recording that runs when it comes back.
    const std::optional<quint16> keyCode = step.key ? [&]() -> std::optional<quint16> {
        auto stroke = KeyCodes::stroke(*step.key);
        return stroke ? std::optional(stroke->keyCode) : std::nullopt;
    }()
        : std::nullopt;
    const qint32 pid = session.previousApp->pid;
    QPointer<BridgeController> self(this);
    const ShortcutRecorder::Session copy = session;
    QThread* search = QThread::create([self, copy, step, keyCode, pid] {
        auto match = MenuShortcutFinder::find(step, keyCode, pid);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, copy, step, match] {
            if (!self || !match)
                return;
            self->m_recorder.attachMatch(*match, step, copy.request.requestID);
            const auto& running = self->m_recorder.session;
            if (!running || running->step != std::optional(step))
                return;
            ShortcutStatus titled;
            titled.requestID = copy.request.requestID;
            titled.state = ShortcutStatus::State::captured;
            titled.display = step.chordDisplay(HostPlatform::macos);
            titled.title = match->title;
            titled.symbol = ActionSymbols::guess(match->title);
            self->sendShortcutStatus(titled, copy.phoneID, copy.connection);
        });
    });
    connect(search, &QThread::finished, search, &QObject::deleteLater);
    search->start();
}

void BridgeController::recorderCancelled(const ShortcutRecorder::Session& session)
{
    ShortcutStatus cancelled;
    cancelled.requestID = session.request.requestID;
    cancelled.state = ShortcutStatus::State::cancelled;
    sendShortcutStatus(cancelled, session.phoneID, session.connection);
}

void BridgeController::mockEmitted(const BridgeMessage& message)
{
    const bool asks = message.kind() == BridgeMessage::Kind::approvalRequested ||
                      message.kind() == BridgeMessage::Kind::questionAsked;
    if (const DecisionRequest* request = message.as<DecisionRequest>(); asks && request)
        m_decisions->track(*request);
    broadcast(message);
}

void BridgeController::serverStateChanged(const BridgeServer::State& state)
{
    // Listening again on the port already listening only brings news of the advertisement (the daemon went
    // away or came back): the listener is the same, and the invite printed for it must keep working.
    const bool sameListener = m_serverState.isListening() && m_serverState.port == state.port;
    update(m_serverState, state, "serverState");
    if (!state.isListening() || sameListener || !m_options.printPairing)
        return;
    auto invite = makeInvite();
    if (!invite)
        return;
    const auto url = invite->url();
    if (!url)
        return;
    std::fprintf(stdout, "PALLISOR_PAIRING_URL %s\nPALLISOR_AUDIT_LOG %s\n", qPrintable(*url),
                 qPrintable(auditLogPath()));
    std::fflush(stdout);
    Q_EMIT pairingPrinted(*url, auditLogPath());
}

void BridgeController::acceptConnection(PeerConnection* connection)
{
    connection->setParent(this);
    connect(connection, &PeerConnection::messageReceived, this,
            [this, connection](const WireMessage& message) { handleWire(message, *connection); });
    // Needs nothing of the controller: the text was no wire message at all.
    connect(connection, &PeerConnection::undecodable, connection, [connection] {
        connection->reject(Rejection::Reason::malformed, BridgeController::tr("Not a Pallisor message."));
    });
    connect(connection, &PeerConnection::closed, this, [this, connection] { connectionClosed(*connection); });
    m_unauthenticated.insert(connection->id(), connection);
    QPointer<PeerConnection> weak(connection);
    QTimer::singleShot(m_settings.handshakeTimeout, this, [this, weak] {
        if (weak)
            handshakeTimedOut(*weak);
    });
}

// ---------------------------------------------------------------------------------------------------------
// Context, housekeeping and the invite

void BridgeController::refreshProfileStatus()
{
    update(m_profileCount, int(m_profiles->current().profiles.size()), "profileCount");
    update(m_profilesError, m_profiles->loadError(), "profilesError");
}

void BridgeController::refreshContext()
{
    const ProfileSet& set = m_profiles->current();
    if (const auto& front = m_context.frontmost) {
        if (auto profile = set.profileFor(front->bundleID, front->windowTitle))
            m_lastResolvedProfileID = profile->id;
    }
    update(m_frontmostAppName, m_context.frontmost ? m_context.frontmost->appName : std::nullopt,
           "frontmostAppName");
    std::optional<QString> activeName;
    if (m_lastResolvedProfileID)
        if (auto profile = set.profile(m_lastResolvedProfileID))
            activeName = profile->name;
    update(m_activeProfileName, activeName, "activeProfileName");
    if (m_mock->playing)
        return;
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        pushContext(i, false);
}

void BridgeController::housekeepingTick()
{
    m_agents->pruneStaleSessions(now());
    refreshHooksStatus();
    if (m_profiles->reloadIfChanged()) {
        refreshProfileStatus();
        broadcast(BridgeMessage::profileDefinitions(m_profiles->current()));
        refreshContext();
    }
    if (m_invite) {
        const qint64 nowMillis = now().toMSecsSinceEpoch();
        if (m_invite->expiresAtMillis < nowMillis) {
            const auto token = m_pairing ? m_pairing->token() : std::nullopt;
            const bool freshToken = token && token->expiresAt.toMSecsSinceEpoch() >= nowMillis;
            if (!freshToken)
                setInvite(std::nullopt);
        }
    }
}

std::optional<PairingInvite> BridgeController::makeInvite()
{
    if (!m_serverState.isListening() || !m_pairing || !m_identity)
        return std::nullopt;
    const auto token = m_pairing->issueToken(now());
    PairingInvite invite;
    invite.protocolVersion = ProtocolVersion::current;
    invite.macID = m_config.macID;
    invite.macName = m_macName;
    // After a name collision the service is registered under another name; the phone looks for that one.
    const QString advertised = m_server->advertisedName();
    invite.serviceName = advertised.isEmpty() ? m_macName : advertised;
    invite.host = PairingStore::localHostName();
    invite.addresses = PairingStore::localIPv4Addresses();
    invite.port = m_serverState.port;
    invite.token = token.text;
    invite.certSHA256 = PairingInvite::fingerprint(m_identity->certificateDER);
    invite.expiresAtMillis = token.expiresAt.toMSecsSinceEpoch();
    invite.platform = HostPlatform::macos;
    setInvite(invite);
    return invite;
}

// ---------------------------------------------------------------------------------------------------------
// Outgoing messages

qsizetype BridgeController::sessionIndex(const QUuid& connectionID) const
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].connectionID == connectionID)
            return i;
    return -1;
}

void BridgeController::send(const BridgeMessage& message, const QString& phoneID, const QUuid& connectionID)
{
    const qsizetype index = sessionIndex(connectionID);
    if (index < 0 || !m_pairing)
        return;
    const auto signer = m_pairing->signer(phoneID);
    if (!signer)
        return;
    const auto envelope = Envelope<BridgeMessage>::make(message, now());
    const QDateTime signingTime = now();
    auto body = WireCoding::encoder().encode(envelope);
    if (!body)
        return;
    if (PeerConnection* connection = m_sessions[index].connection)
        connection->send(WireMessage(signer->signBody(std::move(*body), signingTime)));
}

void BridgeController::broadcast(const BridgeMessage& message)
{
    // Copy first: a send never changes the list, but keep the walk independent of it all the same.
    const QList<PhoneSession> sessions = m_sessions;
    for (const PhoneSession& session : sessions)
        send(message, session.phoneID, session.connectionID);
}

void BridgeController::pushContext(qsizetype index, bool force)
{
    if (m_mock->playing || index < 0 || index >= m_sessions.size())
        return;
    MacContext context = buildContext(m_sessions[index].pinnedProfileID);
    if (!force && m_sessions[index].lastSentContext == std::optional(context))
        return;
    m_sessions[index].lastSentContext = context;
    send(BridgeMessage::macContext(context), m_sessions[index].phoneID, m_sessions[index].connectionID);
}

MacContext BridgeController::buildContext(const std::optional<QString>& pinnedProfileID) const
{
    const ProfileSet& set = m_profiles->current();
    const auto& front = m_context.frontmost;
    MacContext context;
    context.macName = m_macName;
    if (front) {
        context.frontmostBundleID = front->bundleID;
        context.frontmostAppName = front->appName;
    }
    if (pinnedProfileID && set.profile(*pinnedProfileID))
        context.activeProfileID = pinnedProfileID;
    else
        context.activeProfileID = m_lastResolvedProfileID;
    if (auto muted = m_builtins.isMuted())
        context.actionStates.insert(QStringLiteral("system.muted"), *muted);
    context.accessibilityGranted = m_context.accessibilityGranted;
    if (front) {
        const auto resolved = set.profileFor(front->bundleID, front->windowTitle);
        context.appIcon = m_icons.icon(resolved ? &*resolved : nullptr, front->bundleID);
        context.tabTitle = MacContext::tabTitleFromWindow(front->windowTitle, front->appName);
    }
    context.outputVolume = m_builtins.currentVolume();
    return context;
}

BridgeHealth BridgeController::bridgeHealth() const
{
    BridgeHealth health;
    health.bridgeVersion = bridgeVersion.isEmpty() ? QStringLiteral("0") : bridgeVersion;
    health.accessibilityGranted = m_context.accessibilityGranted;
    if (isInstalled(m_hooksStatus))
        health.hooksInstalled.append(AgentRef::Vendor::claudeCode);
    if (isInstalled(m_codexHooksStatus))
        health.hooksInstalled.append(AgentRef::Vendor::codex);
    health.uptimeSeconds = m_startedAt.msecsTo(now()) / 1000;
    return health;
}

std::optional<QString> BridgeController::phoneName(const QString& phoneID) const
{
    if (!m_pairing)
        return std::nullopt;
    if (auto phone = m_pairing->phone(phoneID))
        return phone->name;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Hooks

ClaudeHookInstaller BridgeController::hookInstaller(ClaudeHookInstaller::Target target) const
{
    const QString settings = target == ClaudeHookInstaller::Target::claudeCode
                                 ? ClaudeHookInstaller::defaultSettingsURL()
                                 : ClaudeHookInstaller::defaultCodexHooksURL();
    return ClaudeHookInstaller(settings, m_settings.executablePath, hookSocketPath(), target);
}

const ClaudeHookInstaller::Status& BridgeController::hooksStatus(ClaudeHookInstaller::Target target) const
{
    return target == ClaudeHookInstaller::Target::claudeCode ? m_hooksStatus : m_codexHooksStatus;
}

void BridgeController::refreshHooksStatus()
{
    const auto claude = hookInstaller(ClaudeHookInstaller::Target::claudeCode).status();
    const auto codex = hookInstaller(ClaudeHookInstaller::Target::codex).status();
    if (claude == m_hooksStatus && codex == m_codexHooksStatus)
        return;
    const bool claudeWas = isInstalled(m_hooksStatus);
    const bool codexWas = isInstalled(m_codexHooksStatus);
    update(m_hooksStatus, claude, "hooksStatus");
    update(m_codexHooksStatus, codex, "codexHooksStatus");
    if (claudeWas != isInstalled(claude) || codexWas != isInstalled(codex))
        broadcast(BridgeMessage::bridgeHealth(bridgeHealth()));
}

// ---------------------------------------------------------------------------------------------------------
// The handshake and phone sessions

void BridgeController::handleWire(const WireMessage& message, PeerConnection& connection)
{
    const qsizetype index = sessionIndex(connection.id());
    if (index >= 0) {
        if (const SignedFrame* frame = message.as<SignedFrame>())
            handleFrame(*frame, index);
        else
            connection.reject(Rejection::Reason::malformed, tr("Expected a signed frame."));
        return;
    }
    if (!m_pairing || !m_unauthenticated.contains(connection.id()))
        return; // dropped: the connection times out
    if (const PairRequest* request = message.as<PairRequest>())
        handlePair(*request, connection);
    else if (const Hello* hello = message.as<Hello>())
        handleHello(*hello, connection);
    else
        connection.reject(Rejection::Reason::malformed, tr("Pair or say hello first."));
}

void BridgeController::handlePair(const PairRequest& request, PeerConnection& connection)
{
    if (request.protocolVersion != ProtocolVersion::current) {
        connection.reject(Rejection::Reason::unsupportedVersion, std::nullopt);
        return;
    }
    if (!m_pairing->redeemToken(request.token, now())) {
        AuditLog::Entry entry;
        entry.time = now();
        entry.event = AuditLog::Entry::Event::rejected;
        // Anyone on the network can send this without a token: what it puts in the log is kept short, so
        // repeated requests cannot fill the disk with megabyte lines.
        entry.phoneID = UnicodeText::firstCharacters(request.phoneID, unpairedTextLimit).toString();
        entry.phoneName = UnicodeText::firstCharacters(request.phoneName, unpairedTextLimit).toString();
        entry.message = QStringLiteral("pairing token invalid, used or expired");
        record(entry);
        connection.reject(Rejection::Reason::badToken,
                          tr("This pairing code is invalid, used or expired. Show a new code on the Mac."));
        return;
    }
    auto secret = m_pairing->pair(request.phoneID, request.phoneName, now());
    if (!secret) {
        connection.reject(Rejection::Reason::malformed, tr("Couldn't store the pairing: ") + secret.error());
        return;
    }
    AuditLog::Entry entry;
    entry.time = now();
    entry.event = AuditLog::Entry::Event::paired;
    entry.phoneID = request.phoneID;
    entry.phoneName = request.phoneName;
    record(entry);

    PairResponse response;
    response.macID = m_config.macID;
    response.macName = m_macName;
    response.pairingSecret = secret.value();
    response.protocolVersion = ProtocolVersion::current;
    response.platform = HostPlatform::macos;
    connection.send(WireMessage(response));
    setInvite(std::nullopt);
    update(m_lastPairedPhoneName, std::optional(request.phoneName), "lastPairedPhoneName");
    beginSession(connection, request.phoneID, request.phoneName);
}

void BridgeController::handleHello(const Hello& hello, PeerConnection& connection)
{
    const auto phone = m_pairing->phone(hello.phoneID);
    const auto signer = phone ? m_pairing->signer(hello.phoneID) : nullptr;
    if (!phone || !signer) {
        connection.reject(Rejection::Reason::unknownPhone,
                          tr("This Mac doesn't know this iPhone. Pair again."));
        return;
    }
    auto body = Hello::verify(hello, *signer, now());
    if (!body) {
        rejectSignature(body.error(), &connection, hello.phoneID);
        return;
    }
    if (body.value().protocolVersion != ProtocolVersion::current) {
        connection.reject(Rejection::Reason::unsupportedVersion, std::nullopt);
        return;
    }
    QString name = phone->name;
    if (body.value().phoneName) {
        const QString trimmed = body.value().phoneName->trimmed();
        if (!trimmed.isEmpty() && trimmed != phone->name) {
            m_pairing->rename(phone->id, trimmed);
            name = trimmed;
        }
    }
    Welcome welcome;
    welcome.macID = m_config.macID;
    welcome.macName = m_macName;
    welcome.protocolVersion = ProtocolVersion::current;
    welcome.platform = HostPlatform::macos;
    connection.send(WireMessage(welcome));
    beginSession(connection, phone->id, name);
}

void BridgeController::handshakeTimedOut(PeerConnection& connection)
{
    if (m_unauthenticated.contains(connection.id()))
        connection.reject(Rejection::Reason::malformed, tr("Handshake timed out."));
}

void BridgeController::beginSession(PeerConnection& connection, const QString& phoneID, const QString& name)
{
    const QUuid connectionID = connection.id();
    const QPointer<PeerConnection> owned = m_unauthenticated.take(connectionID);
    if (!owned)
        return;
    const QDateTime began = now();
    QList<PhoneSession> sessions = m_sessions;
    sessions.append(
        PhoneSession{owned, connectionID, phoneID, name, began, began, std::nullopt, std::nullopt});
    setSessions(std::move(sessions));
    if (m_pairing)
        m_pairing->markSeen(phoneID, now());
    setPairedPhonesFromStore();

    send(BridgeMessage::profileDefinitions(m_profiles->current()), phoneID, connectionID);
    send(BridgeMessage::bridgeHealth(bridgeHealth()), phoneID, connectionID);
    if (m_mock->playing) {
        if (m_mock->lastContext)
            send(BridgeMessage::macContext(*m_mock->lastContext), phoneID, connectionID);
    } else {
        pushContext(sessionIndex(connectionID), true);
    }
    for (const AgentSession& session : inHubOrder(hubSessions()))
        send(BridgeMessage::sessionStatus(session), phoneID, connectionID);
    send(BridgeMessage::rulesList(m_agents->rules()), phoneID, connectionID);
    DecisionQueue queue;
    for (const auto& [id, request] : m_decisions->pending())
        queue.insert(request);
    for (const DecisionRequest& request : queue.items())
        send(request.kind == DecisionRequest::Kind::question ? BridgeMessage::questionAsked(request)
                                                             : BridgeMessage::approvalRequested(request),
             phoneID, connectionID);
}

void BridgeController::connectionClosed(PeerConnection& connection)
{
    const QUuid id = connection.id();
    m_unauthenticated.remove(id);
    const qsizetype index = sessionIndex(id);
    if (index < 0)
        return;
    if (m_pairing) {
        m_pairing->markSeen(m_sessions[index].phoneID, now());
        setPairedPhonesFromStore();
    }
    QList<PhoneSession> sessions = m_sessions;
    sessions.removeIf([&](const PhoneSession& s) { return s.connectionID == id; });
    setSessions(std::move(sessions));
    if (m_sessions.isEmpty()) {
        // Nobody is left to answer: let every waiting agent ask in its own terminal now.
        QList<QUuid> pending;
        for (const auto& [decisionID, record] : m_agents->pending())
            pending.append(decisionID);
        for (const QUuid& decisionID : pending)
            if (m_agents->cancel)
                m_agents->cancel(decisionID);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Signed frames in and dispatch

void BridgeController::handleFrame(const SignedFrame& frame, qsizetype index)
{
    // Copies: dispatching may change the session list.
    const QPointer<PeerConnection> connection = m_sessions[index].connection;
    const QString phoneID = m_sessions[index].phoneID;
    const QUuid connectionID = m_sessions[index].connectionID;
    const auto signer = m_pairing ? m_pairing->signer(phoneID) : nullptr;
    if (!signer) {
        if (connection)
            connection->reject(Rejection::Reason::unknownPhone, std::nullopt);
        return;
    }
    auto body = signer->verifyBody(frame, now());
    if (!body) {
        rejectSignature(WireError{body.error()}, connection, phoneID);
        return;
    }
    auto envelope = WireCoding::decoder().decode<Envelope<PhoneMessage>>(body.value());
    if (!envelope) {
        if (envelope.error().unknownType())
            return; // a kind this bridge does not know: dropped, the connection stays
        if (connection)
            connection->reject(Rejection::Reason::malformed, std::nullopt);
        return;
    }
    m_sessions[index].lastSeen = now();
    handlePhoneMessage(envelope.value().payload, phoneID, connectionID);
}

void BridgeController::rejectSignature(const WireError& error, PeerConnection* connection,
                                       const QString& phoneID)
{
    // Anything but a signature failure (an unreadable hello body, another phone named) counts as a bad
    // signature.
    const Rejection::Reason reason =
        Rejection::reasonFor(error.signature().value_or(SignatureError::badSignature));
    const QString text = enumText(reason);
    AuditLog::Entry entry;
    entry.time = now();
    entry.event = AuditLog::Entry::Event::rejected;
    entry.phoneID = phoneID;
    entry.phoneName = phoneName(phoneID);
    entry.message = text;
    record(entry);
    if (connection)
        connection->reject(reason, std::nullopt);
}

void BridgeController::handlePhoneMessage(const PhoneMessage& message, const QString& phoneID,
                                          const QUuid& connectionID)
{
    using Kind = PhoneMessage::Kind;
    switch (message.kind()) {
    case Kind::actionInvoke:
        invokeAction(*message.as<ActionInvoke>(), phoneID, connectionID);
        return;
    case Kind::profilePin:
        pinProfile(*message.identifier(), connectionID);
        return;
    case Kind::profileUnpin:
        pinProfile(std::nullopt, connectionID);
        return;
    case Kind::decisionApprove:
        resolveDecision(*message.as<DecisionReply>(), DecisionOutcome::approved, phoneID, connectionID);
        return;
    case Kind::decisionReject:
        resolveDecision(*message.as<DecisionReply>(), DecisionOutcome::rejected, phoneID, connectionID);
        return;
    case Kind::decisionAnswer:
        resolveDecision(*message.as<DecisionReply>(), DecisionOutcome::answered, phoneID, connectionID);
        return;
    case Kind::taskDispatch: {
        QPointer<BridgeController> self(this);
        m_agents->dispatch(
            *message.as<TaskDispatch>(), phoneID,
            [self, phoneID, connectionID](ActionResult::Status status, std::optional<QString> text) {
                if (self)
                    self->send(BridgeMessage::actionResult(ActionResult{
                                   TextCodecs::randomUuid(), QStringLiteral("task.dispatch"), status, text}),
                               phoneID, connectionID);
            });
        return;
    }
    case Kind::sessionReveal: {
        QPointer<BridgeController> self(this);
        m_agents->reveal(
            *message.identifier(), phoneID,
            [self, phoneID, connectionID](ActionResult::Status status, std::optional<QString> text) {
                if (self)
                    self->send(BridgeMessage::actionResult(ActionResult{
                                   TextCodecs::randomUuid(), QStringLiteral("agent.reveal"), status, text}),
                               phoneID, connectionID);
            });
        return;
    }
    case Kind::ruleRevoke:
        m_agents->revokeRule(*message.as<QUuid>(), phoneID);
        return;
    case Kind::shortcutRecord:
        recordShortcut(*message.as<ShortcutRequest>(), phoneID, connectionID);
        return;
    case Kind::shortcutSave:
        saveShortcut(*message.as<ShortcutRequest>(), phoneID, connectionID);
        return;
    case Kind::shortcutCancel:
        cancelShortcut(*message.as<ShortcutRequest>(), phoneID, connectionID);
        return;
    case Kind::decisionSnooze:
    case Kind::sessionPause:
    case Kind::sessionResume:
    case Kind::ruleCreate:
        return; // read and checked, then accepted without effect
    }
}

void BridgeController::resolveDecision(const DecisionReply& reply, DecisionOutcome outcome,
                                       const QString& phoneID, const QUuid& connectionID)
{
    if (!m_decisions->resolve(reply.decisionID, outcome, phoneID, reply))
        send(BridgeMessage::decisionResolved(
                 DecisionResolved{reply.decisionID, DecisionOutcome::alreadyDecided}),
             phoneID, connectionID);
}

QString BridgeController::stepSummary(const ActionStep& step)
{
    QString summary = enumText(step.kind);
    std::optional<QString> detail = step.value;
    if (!detail)
        detail = step.key;
    if (!detail && step.menuPath)
        detail = step.menuPath->join(QStringLiteral(" › "));
    if (detail)
        summary += u':' + *detail;
    return summary;
}

void BridgeController::invokeAction(const ActionInvoke& invoke, const QString& phoneID,
                                    const QUuid& connectionID)
{
    const ProfileSet& set = m_profiles->current();
    const auto front = m_context.frontmost;
    const std::optional<QString> bundleID = front ? front->bundleID : std::nullopt;

    AuditLog::Entry entry;
    entry.time = now();
    entry.event = AuditLog::Entry::Event::action;
    entry.phoneID = phoneID;
    entry.phoneName = phoneName(phoneID);
    entry.actionID = invoke.actionID;
    entry.invocationID = invoke.invocationID;
    for (const Profile& profile : set.profiles) {
        const auto actions = profile.availableActions();
        if (std::any_of(actions.begin(), actions.end(),
                        [&](const ActionDefinition& a) { return a.id == invoke.actionID; })) {
            entry.profileID = profile.id;
            break;
        }
    }
    if (!entry.profileID && std::any_of(set.system.begin(), set.system.end(),
                                        [&](const ActionDefinition& a) { return a.id == invoke.actionID; }))
        entry.profileID = QStringLiteral("system");
    entry.frontmostBundleID = bundleID;

    const bool system = invoke.actionID.startsWith(QStringLiteral("system."));
    const auto action = set.action(invoke.actionID);
    if (!action) {
        const QString text = tr("This action isn't defined on this Mac.");
        entry.status = enumText(ActionResult::Status::unknownAction);
        entry.message = text;
        if (!m_audit->record(entry))
            qCWarning(lcController).noquote()
                << "Pallisor Bridge: audit log write failed for" << invoke.actionID;
        send(BridgeMessage::actionResult(ActionResult{invoke.invocationID, invoke.actionID,
                                                      ActionResult::Status::unknownAction, text}),
             phoneID, connectionID);
        if (system)
            refreshContext();
        return;
    }
    QStringList steps;
    for (const ActionStep& step : action->stepsFor(bundleID))
        steps.append(stepSummary(step));
    entry.steps = steps;

    QPointer<BridgeController> self(this);
    executor().run(*action, bundleID, front ? std::optional(front->pid) : std::nullopt,
                   [self, entry, invoke, phoneID, connectionID, system](ActionResult::Status status,
                                                                        std::optional<QString> text) mutable {
                       if (!self)
                           return;
                       entry.status = enumText(status);
                       entry.message = text;
                       if (!self->m_audit->record(entry))
                           qCWarning(lcController).noquote()
                               << "Pallisor Bridge: audit log write failed for" << invoke.actionID;
                       self->send(BridgeMessage::actionResult(
                                      ActionResult{invoke.invocationID, invoke.actionID, status, text}),
                                  phoneID, connectionID);
                       if (system)
                           self->refreshContext();
                   });
}

void BridgeController::pinProfile(const std::optional<QString>& profileID, const QUuid& connectionID)
{
    const qsizetype index = sessionIndex(connectionID);
    if (index < 0)
        return;
    if (profileID && m_profiles->current().profile(*profileID))
        m_sessions[index].pinnedProfileID = profileID;
    else
        m_sessions[index].pinnedProfileID.reset(); // an unknown id unpins
    pushContext(index, false);
}

void BridgeController::sendShortcutStatus(const ShortcutStatus& status, const QString& phoneID,
                                          const QUuid& connectionID)
{
    send(BridgeMessage::shortcutStatus(status), phoneID, connectionID);
}

void BridgeController::recordShortcut(const ShortcutRequest& request, const QString& phoneID,
                                      const QUuid& connectionID)
{
    ShortcutStatus status;
    status.requestID = request.requestID;
    const auto profile = m_profiles->current().profile(request.profileID);
    if (!profile) {
        status.state = ShortcutStatus::State::failed;
        status.message = tr("This profile isn't on this Mac.");
        sendShortcutStatus(status, phoneID, connectionID);
        return;
    }
    m_recorder.begin(request, profile->name, phoneID, connectionID);
    status.state = ShortcutStatus::State::listening;
    sendShortcutStatus(status, phoneID, connectionID);
}

void BridgeController::cancelShortcut(const ShortcutRequest& request, const QString& phoneID,
                                      const QUuid& connectionID)
{
    if (!m_recorder.session || m_recorder.session->request.requestID != request.requestID)
        return;
    m_recorder.stop(true);
    ShortcutStatus status;
    status.requestID = request.requestID;
    status.state = ShortcutStatus::State::cancelled;
    sendShortcutStatus(status, phoneID, connectionID);
}

void BridgeController::saveShortcut(const ShortcutRequest& request, const QString& phoneID,
                                    const QUuid& connectionID)
{
    if (!m_recorder.session || m_recorder.session->request.requestID != request.requestID)
        return;
    const ShortcutRecorder::Session session = *m_recorder.session;
    const QString profileID = session.request.profileID;
    m_recorder.stop(true);

    ShortcutStatus status;
    status.requestID = request.requestID;
    const std::optional<QString> display =
        session.step ? session.step->chordDisplay(HostPlatform::macos) : std::nullopt;
    if (!session.step || !display) {
        status.state = ShortcutStatus::State::failed;
        status.message = tr("No keys were pressed on the Mac.");
        sendShortcutStatus(status, phoneID, connectionID);
        return;
    }
    QString title = *display;
    QString symbol = QStringLiteral("keyboard");
    if (session.match) {
        title = session.match->title;
        symbol = ActionSymbols::guess(title).value_or(QStringLiteral("keyboard"));
    }

    std::optional<ActionDefinition> action;
    for (const ActionDefinition& existing : m_profiles->recorded().value(profileID))
        if (existing.steps.size() == 1 && existing.steps.first() == *session.step) {
            action = existing;
            break;
        }
    if (!action) {
        ActionDefinition made;
        made.id = QStringLiteral("custom.") + profileID + u'.' +
                  TextCodecs::randomUuid().toString(QUuid::WithoutBraces).left(8).toLower();
        made.title = title;
        made.symbol = symbol;
        made.steps = {*session.step};
        if (!m_profiles->saveRecorded(made, profileID)) {
            status.state = ShortcutStatus::State::failed;
            status.message = tr("Couldn't save the shortcut on the Mac.");
            sendShortcutStatus(status, phoneID, connectionID);
            return;
        }
        refreshProfileStatus();
        AuditLog::Entry entry;
        entry.time = now();
        entry.event = AuditLog::Entry::Event::shortcut;
        entry.phoneID = phoneID;
        entry.phoneName = phoneName(phoneID);
        entry.actionID = made.id;
        entry.profileID = profileID;
        entry.steps = QStringList{*display};
        entry.status = QStringLiteral("saved");
        record(entry);
        broadcast(BridgeMessage::profileDefinitions(m_profiles->current()));
        action = made;
    }
    status.state = ShortcutStatus::State::saved;
    status.display = display;
    status.actionID = action->id;
    status.title = title;
    status.symbol = symbol;
    sendShortcutStatus(status, phoneID, connectionID);
}
