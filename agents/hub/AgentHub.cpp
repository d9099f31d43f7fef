#include "agents/hub/AgentHub.h"

#include "agents/hooks/ClaudeHookMapper.h"
#include "agents/hooks/ClaudeHookOutput.h"
#include "agents/hooks/HookSocketReply.h"
#include "agents/hooks/HookText.h"
#include "agents/hooks/HookTrace.h"
#include "agents/hub/AgentLaunchers.h"
#include "base/AtomicFile.h"
#include "base/JsonLists.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace {

const QString rulesFileName = QStringLiteral("rules.json");
const QString middleDot = QStringLiteral(" · ");
constexpr qsizetype traceSessionCharacters = 8;
constexpr qsizetype traceHeadlineCharacters = 70;

QString rejectedReason(const std::optional<QString>& text)
{
    // For the agent, not the user: never translated.
    if (text)
        return QStringLiteral("The user rejected this from Pallisor on their iPhone and said: ") + *text;
    return QStringLiteral("The user rejected this from Pallisor on their iPhone.");
}

void replyNoDecision(const HookConnectionPtr& connection)
{
    connection->reply(HookSocketReply{});
}

void replyWith(const HookConnectionPtr& connection, const HookVerdict& verdict, const ClaudeHookInput& input)
{
    std::optional<QString> text = ClaudeHookOutput::render(verdict, input);
    if (text && text->isEmpty())
        text.reset(); // the output could not be written: nothing to print
    connection->reply(HookSocketReply{text});
}

// The audit line of a decision the hub made itself: the agent, the project and what happened.
AuditEntry decisionEntry(const DecisionRequest& request, const HookProject& project, const QString& status,
                         const QString& detail)
{
    AuditEntry entry;
    entry.event = AuditEntry::Event::decision;
    entry.actionID = request.actionKind;
    entry.invocationID = request.id;
    entry.status = status;
    entry.message = request.agent.name + middleDot + project.name + middleDot + detail;
    return entry;
}

AuditEntry ruleEntry(const AllowRule& rule, const QString& status)
{
    AuditEntry entry;
    entry.event = AuditEntry::Event::rule;
    entry.actionID = rule.actionKind;
    entry.invocationID = rule.id;
    entry.status = status;
    entry.message = rule.project + middleDot + rule.pattern;
    return entry;
}

// A trace field cannot start a line of its own or hide its end: control characters become blanks.
QString traceField(QStringView text)
{
    QString field = text.toString();
    for (QChar& c : field)
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    return field;
}

} // namespace

AgentHub::AgentHub(const QString& dataDirectory, QObject* parent)
    : AgentHub(dataDirectory, Settings(), parent)
{
}

AgentHub::AgentHub(const QString& dataDirectory, Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_directory(dataDirectory),
      m_rulesPath(QDir(dataDirectory).filePath(rulesFileName)), m_server(m_settings.replyWriteDeadline),
      m_broker(*m_settings.clock)
{
    loadRules();
    connect(&m_server, &HookSocketServer::requestReceived, this, &AgentHub::handle);
    connect(&m_server, &HookSocketServer::connectionClosed, this, &AgentHub::connectionClosed);
    connect(&m_broker, &DecisionBroker::resolved, this, &AgentHub::decisionResolved);
}

AgentHub::~AgentHub()
{
    // The broker's last reports must find no hub half torn down.
    m_broker.disconnect(this);
    m_server.disconnect(this);
}

AgentLaunchers& AgentHub::launchers()
{
    if (!m_settings.launchers)
        m_settings.launchers = AgentLaunchers::system();
    return *m_settings.launchers;
}

void AgentHub::start(const QString& socketPath)
{
    m_server.start(socketPath);
}

QList<AgentSession> AgentHub::sessionsInDisplayOrder() const
{
    QList<AgentSession> list;
    for (const auto& [id, session] : m_sessions)
        list.append(session);
    std::stable_sort(list.begin(), list.end(), [](const AgentSession& a, const AgentSession& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id > b.id;
    });
    return list;
}

std::optional<QString> AgentHub::cwd(const QString& sessionID) const
{
    const auto found = m_cwds.constFind(sessionID);
    return found == m_cwds.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<ChatAgent> AgentHub::chatAgent(const QString& id) const
{
    for (const ChatAgent& chat : m_chats)
        if (chat.agent.id == id)
            return chat;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// The hook road

void AgentHub::handle(const HookConnectionPtr& connection, const QByteArray& line)
{
    // Read once: the record, and beside it the keys the hook mode added, from the same document.
    const auto document = parseJsonDocument(line, nullptr);
    const auto decoded = document ? decodeJsonValue<ClaudeHookInput>(*document) : Decoded<ClaudeHookInput>{};
    if (!decoded) {
        replyNoDecision(connection);
        return;
    }
    const ClaudeHookInput& input = *decoded.value;
    const HookProject found = project(input.cwd);
    m_cwds.insert(input.sessionID, input.cwd);
    m_cwdOrder.insert(input.cwd, ++m_cwdCounter);
    rememberHost(input, *document);
    updateSession(input, found);

    const std::optional<ClaudeHookEvent> event = input.event();
    if (event == ClaudeHookEvent::stop) {
        const bool answered = input.isCodex() ? deliverQueuedAtCodexStop(input, connection)
                                              : deliverQueuedAtStop(input, connection, found);
        if (answered)
            return;
    }
    if (event == ClaudeHookEvent::sessionEnd && !input.isCodex()) {
        m_queued.remove(input.sessionID);
        m_desktopSessions.remove(input.sessionID);
        m_hosts.remove(input.sessionID);
    }
    if (event && ClaudeHookEvents::needsDecision(*event)) {
        decisionStep(input, connection, found);
        return;
    }
    replyNoDecision(connection);
}

void AgentHub::rememberHost(const ClaudeHookInput& input, const JSONValue& document)
{
    const QString& sessionID = input.sessionID;
    const auto text = [&](QLatin1StringView key) -> std::optional<QString> {
        const JSONValue* value = document[QString(key)];
        if (value && value->string())
            return *value->string();
        return std::nullopt;
    };
    if (const auto entrypoint = text(HookInputKeys::entrypoint)) {
        if (*entrypoint == QStringLiteral("claude-desktop"))
            m_desktopSessions.insert(sessionID);
        else
            m_desktopSessions.remove(sessionID);
    }
    SessionHost host = m_hosts.value(sessionID);
    if (auto value = text(HookInputKeys::hostBundle))
        host.bundleID = value;
    if (auto value = text(HookInputKeys::termProgram))
        host.termProgram = value;
    if (auto value = text(HookInputKeys::tty))
        host.tty = value;
    if (auto value = text(HookInputKeys::appSession))
        host.appSession = value;
    host.cwd = input.cwd;
    m_hosts.insert(sessionID, host);
}

void AgentHub::updateSession(const ClaudeHookInput& input, const HookProject& project)
{
    const auto stored = m_sessions.find(input.sessionID);
    if (input.isCodex() && input.event() == ClaudeHookEvent::sessionEnd && stored != m_sessions.end()) {
        // An ended Codex session stays listed: it can still be continued from the phone.
        AgentSession& session = stored->second;
        if (session.status == AgentSession::Status::running)
            session.status = AgentSession::Status::completed;
        session.updatedAt = now();
        Q_EMIT messageForPhones(BridgeMessage::sessionStatus(session));
        Q_EMIT changed();
        return;
    }
    const std::optional<AgentSession> existing =
        stored == m_sessions.end() ? std::nullopt : std::optional(stored->second);
    if (const auto update = ClaudeHookMapper::sessionUpdate(input, project, existing, now())) {
        apply(*update);
        return;
    }
    if (stored == m_sessions.end())
        return;
    AgentSession& session = stored->second;
    session.updatedAt = now();
    if (input.permissionMode && session.permissionMode != input.permissionMode) {
        session.permissionMode = input.permissionMode;
        Q_EMIT messageForPhones(BridgeMessage::sessionStatus(session));
    }
}

HookProject AgentHub::project(const QString& cwd)
{
    if (const auto cached = m_projects.constFind(cwd); cached != m_projects.constEnd())
        return *cached;
    const QString home = QDir::cleanPath(QDir::homePath());
    QString dir = QDir::cleanPath(cwd);
    std::optional<QString> root;
    for (;;) {
        struct stat st {};
        if (::lstat(QFile::encodeName(dir + QStringLiteral("/.git")).constData(), &st) == 0) {
            root = dir;
            break;
        }
        const QString parent = QFileInfo(dir).path();
        if (parent == dir || dir == home)
            break;
        dir = parent;
    }
    const HookProject found(root.value_or(cwd));
    m_projects.insert(cwd, found);
    return found;
}

void AgentHub::apply(const SessionUpdate& update)
{
    const AgentSession& session = update.session;
    trace(QStringLiteral("update ") + HookText::leadingCharacters(session.id, traceSessionCharacters) +
          QStringLiteral(" status=") + enumText(session.status) + QStringLiteral(" asks=") +
          (session.endsWithQuestion() ? QStringLiteral("true") : QStringLiteral("false")) +
          QStringLiteral(" phone=") + (m_phoneConnected ? QStringLiteral("true") : QStringLiteral("false")) +
          QStringLiteral(" headline=") +
          HookText::leadingCharacters(session.headline, traceHeadlineCharacters));
    if (update.kind == SessionUpdate::Kind::ended)
        m_sessions.erase(session.id);
    else
        m_sessions[session.id] = session;
    Q_EMIT messageForPhones(update.message());
    Q_EMIT changed();
}

QString AgentHub::headline(const QString& text)
{
    const QStringList lines = HookText::nonEmptyLines(text);
    const QString first = lines.isEmpty() ? QString() : lines.first();
    if (UnicodeText::characterCount(first) <= headlineLimit)
        return first;
    return HookText::leadingCharacters(first, headlineLimit - 1) + QChar(0x2026);
}

void AgentHub::setStatus(const QString& sessionID, AgentSession::Status status, const QString& text)
{
    const auto stored = m_sessions.find(sessionID);
    if (stored == m_sessions.end())
        return;
    AgentSession& session = stored->second;
    session.status = status;
    session.headline = headline(text);
    session.updatedAt = now();
    Q_EMIT messageForPhones(BridgeMessage::sessionStatus(session));
    Q_EMIT changed();
}

void AgentHub::pruneStaleSessions(const QDateTime& when)
{
    QList<AgentSession> stale;
    for (const auto& [id, session] : m_sessions) {
        if (chatAgent(id))
            continue;
        if (session.updatedAt.msecsTo(when) <= staleSessionSeconds * 1000)
            continue;
        const bool waitedOn = std::any_of(pending().begin(), pending().end(), [&](const auto& entry) {
            return entry.second.request.sessionID == id;
        });
        if (!waitedOn)
            stale.append(session);
    }
    for (const AgentSession& session : stale)
        apply(SessionUpdate::ended(session));
}

void AgentHub::syncChatSessions(const QList<ChatAgent>& agents)
{
    const auto listed = [&](const QString& id) {
        return std::any_of(agents.begin(), agents.end(),
                           [&](const ChatAgent& a) { return a.agent.id == id; });
    };
    for (const ChatAgent& old : std::as_const(m_chats)) {
        if (listed(old.agent.id))
            continue;
        if (const auto stored = m_sessions.find(old.agent.id); stored != m_sessions.end())
            apply(SessionUpdate::ended(stored->second));
    }
    m_chats = agents;
    for (const ChatAgent& chat : agents) {
        const auto stored = m_sessions.find(chat.agent.id);
        AgentSession session;
        if (stored != m_sessions.end()) {
            session = stored->second;
        } else {
            session.id = chat.agent.id;
            session.status = AgentSession::Status::completed;
            session.headline = QStringLiteral("ready");
            session.updatedAt = now();
        }
        session.agent = chat.agent;
        session.project = chat.place;
        apply(stored == m_sessions.end() ? SessionUpdate::started(session) : SessionUpdate::status(session));
    }
}

void AgentHub::trace(const QString& message)
{
    if (!HookTrace::isOn(m_directory))
        return;
    HookTrace::append(m_directory, now().toUTC().toString(Qt::ISODate) + QStringLiteral(" bridge ") +
                                       traceField(message) + u'\n');
}

void AgentHub::record(AuditEntry entry)
{
    entry.time = now();
    Q_EMIT auditEntry(entry);
}

// ---------------------------------------------------------------------------------------------------------
// Decisions

void AgentHub::decisionStep(const ClaudeHookInput& input, const HookConnectionPtr& connection,
                            const HookProject& found)
{
    const auto request =
        ClaudeHookMapper::decisionRequest(input, found, HookTimeouts::decisionSeconds, now());
    if (!request) {
        replyNoDecision(connection);
        return;
    }
    for (const AllowRule& rule : std::as_const(m_rules)) {
        if (!rule.matches(*request, found.root))
            continue;
        record(decisionEntry(*request, found, QStringLiteral("approved"),
                             QStringLiteral("allowed by rule ") +
                                 rule.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") +
                                 rule.pattern));
        replyWith(connection, HookVerdict::allow(), input);
        setStatus(request->sessionID, AgentSession::Status::running, request->summary);
        return;
    }
    if (!m_phoneConnected) {
        record(
            decisionEntry(*request, found, QStringLiteral("noDecision"),
                          QStringLiteral("no iPhone connected, asked in the terminal: ") + request->summary));
        replyNoDecision(connection);
        return;
    }
    const DecisionRequest asked = fittedForPhones(*request);
    m_broker.track(asked, HookWait{input, connection, found});
    setStatus(asked.sessionID, AgentSession::Status::waiting, asked.summary);
    Q_EMIT decisionAsked(asked);
    Q_EMIT messageForPhones(asked.kind == DecisionRequest::Kind::question
                                ? BridgeMessage::questionAsked(asked)
                                : BridgeMessage::approvalRequested(asked));
}

void AgentHub::connectionClosed(const HookConnectionPtr& connection)
{
    // The hook gave up or the agent went away: the phones are told the decision is gone.
    for (const auto& [id, decision] : pending())
        if (decision.hook && decision.hook->connection->id() == connection->id()) {
            m_broker.withdraw(id);
            return;
        }
}

void AgentHub::phoneArrived()
{
    m_phoneConnected = true;
}

void AgentHub::lastPhoneLeft()
{
    m_phoneConnected = false;
    QList<QUuid> waiting;
    for (const auto& [id, decision] : pending())
        if (decision.hook)
            waiting.append(id);
    for (const QUuid& id : waiting)
        m_broker.withdraw(id);
}

bool AgentHub::decide(const QUuid& id, DecisionOutcome outcome, const std::optional<QString>& phoneID,
                      const std::optional<DecisionReply>& reply)
{
    return m_broker.resolve(id, outcome, phoneID, reply).has_value();
}

void AgentHub::track(const DecisionRequest& request)
{
    m_broker.track(request);
}

void AgentHub::withdrawAll()
{
    m_broker.cancelAll();
}

void AgentHub::decisionResolved(const PendingDecision& decision, DecisionOutcome outcome,
                                const std::optional<QString>& phoneID,
                                const std::optional<DecisionReply>& reply)
{
    const DecisionRequest& request = decision.request;
    Q_EMIT decisionEnded(request, outcome, phoneID);
    if (decision.hook) {
        const HookWait& hook = *decision.hook;
        std::optional<QString> text;
        if (reply && reply->text) {
            const QString trimmed = UnicodeText::trimmedWhiteSpaceAndLineBreaks(*reply->text);
            if (!trimmed.isEmpty())
                text = trimmed;
        }
        const bool question = request.kind == DecisionRequest::Kind::question;
        const QString askingInTerminal = tr("Asking in the terminal");
        HookVerdict verdict = HookVerdict::noDecision();
        AgentSession::Status status = AgentSession::Status::waiting;
        QString headline = askingInTerminal;
        switch (outcome) {
        case DecisionOutcome::approved:
            if (!question) {
                verdict = HookVerdict::allow();
                status = AgentSession::Status::running;
                headline = request.summary;
            }
            break;
        case DecisionOutcome::answered:
            if (question) {
                if (text) {
                    verdict = HookVerdict::answer(*text);
                    status = AgentSession::Status::running;
                    headline = *text;
                }
                break;
            }
            [[fallthrough]];
        case DecisionOutcome::rejected:
            verdict = HookVerdict::deny(rejectedReason(text));
            status = AgentSession::Status::running;
            headline = request.summary;
            break;
        case DecisionOutcome::noDecision:
        case DecisionOutcome::alreadyDecided:
            break;
        }
        replyWith(hook.connection, verdict, hook.input);
        setStatus(request.sessionID, status, headline);
        if (verdict.kind == HookVerdict::Kind::allow && reply && reply->createRule)
            if (const auto rule = AllowRule::from(request, hook.project.root, now()))
                addRule(*rule);
    }
    Q_EMIT messageForPhones(BridgeMessage::decisionResolved(DecisionResolved{request.id, outcome}));
}

DecisionRequest AgentHub::fittedForPhones(DecisionRequest request)
{
    const auto size = [](const DecisionRequest& r) {
        const auto bytes = JsonWriter::write(r.toJson(), JsonWriter::Style::Wire);
        return bytes ? bytes->size() : std::numeric_limits<qsizetype>::max();
    };
    if (size(request) <= requestBytesLimit)
        return request;
    const QString mark = QStringLiteral("\n… ") + tr("(shortened to fit the phone)");
    // The longest start of the action that fits, found by halving: its escaped size is not its length.
    const QString action = request.exactAction;
    qsizetype fits = 0;
    qsizetype tooLong = UnicodeText::characterCount(action);
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        request.exactAction = UnicodeText::firstCharacters(action, middle).toString() + mark;
        (size(request) <= requestBytesLimit ? fits : tooLong) = middle;
    }
    request.exactAction = UnicodeText::firstCharacters(action, fits).toString() + mark;
    while (size(request) > requestBytesLimit && !request.options.isEmpty())
        request.options.removeLast();
    // What was cut can't be approved for good: a rule made from it would match other commands.
    request.allowRuleEligible = false;
    return request;
}

// ---------------------------------------------------------------------------------------------------------
// Allow rules

void AgentHub::loadRules()
{
    const auto bytes = AtomicFile::read(m_rulesPath);
    if (!bytes || !*bytes)
        return;
    // All or nothing: one element that does not read makes the whole file count as empty.
    DecodeError error;
    const auto document = parseJsonDocument(**bytes, &error);
    if (!document)
        return;
    try {
        m_rules = listFromJson<AllowRule>(*document, QString());
    } catch (const DecodeFailure&) {
        m_rules.clear();
    }
}

void AgentHub::addRule(const AllowRule& rule)
{
    if (std::any_of(m_rules.begin(), m_rules.end(), [&](const AllowRule& r) { return r.id == rule.id; }))
        return;
    m_rules.append(rule);
    saveRules();
    record(ruleEntry(rule, QStringLiteral("created")));
}

void AgentHub::revokeRule(const QUuid& id, const std::optional<QString>& phoneID)
{
    const auto found =
        std::find_if(m_rules.begin(), m_rules.end(), [&](const AllowRule& r) { return r.id == id; });
    if (found == m_rules.end())
        return;
    const AllowRule rule = *found;
    m_rules.erase(found);
    saveRules();
    AuditEntry entry = ruleEntry(rule, QStringLiteral("revoked"));
    entry.phoneID = phoneID;
    record(entry);
}

void AgentHub::saveRules()
{
    // The rules stay in effect in memory when the file cannot be written.
    if (const auto bytes = JsonWriter::write(listToJson(m_rules), JsonWriter::Style::Wire))
        AtomicFile::write(m_rulesPath, *bytes, 0600);
    Q_EMIT messageForPhones(BridgeMessage::rulesList(m_rules));
    Q_EMIT changed();
}
