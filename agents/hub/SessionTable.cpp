#include "agents/hub/SessionTable.h"

#include "agents/hooks/HookMapper.h"
#include "agents/hooks/HookText.h"
#include "agents/hooks/HookTrace.h"
#include "base/FolderWalk.h"
#include "base/UnicodeText.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace {

constexpr qsizetype traceSessionCharacters = 8;
constexpr qsizetype traceHeadlineCharacters = 70;

} // namespace

SessionTable::SessionTable(const Clock& clock, QString traceFolder, QObject* parent)
    : QObject(parent), m_clock(clock), m_traceFolder(std::move(traceFolder))
{
}

const AgentSession* SessionTable::shown(const QString& id) const
{
    const auto found = m_records.find(id);
    return found == m_records.end() || !found->second.shown ? nullptr : &*found->second.shown;
}

QList<AgentSession> SessionTable::inDisplayOrder() const
{
    QList<AgentSession> list;
    for (const auto& [id, record] : m_records)
        if (record.shown)
            list.append(*record.shown);
    std::stable_sort(list.begin(), list.end(), [](const AgentSession& a, const AgentSession& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id > b.id;
    });
    return list;
}

std::optional<QString> SessionTable::cwd(const QString& id) const
{
    const auto found = m_records.find(id);
    if (found == m_records.end() || found->second.lastReport == 0)
        return std::nullopt;
    return found->second.cwd;
}

std::optional<SessionHost> SessionTable::host(const QString& id) const
{
    const auto found = m_records.find(id);
    return found == m_records.end() ? std::nullopt : found->second.host;
}

QStringList SessionTable::queued(const QString& id) const
{
    const auto found = m_records.find(id);
    return found == m_records.end() ? QStringList() : found->second.queued;
}

std::optional<ChatAgent> SessionTable::chatAgent(const QString& id) const
{
    for (const ChatAgent& chat : m_chats)
        if (chat.agent.id == id)
            return chat;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Folders

HookProject SessionTable::project(const QString& cwd)
{
    if (const auto cached = m_folders.constFind(cwd); cached != m_folders.constEnd())
        return cached->project;
    const FolderWalk::Limits limits{QDir::cleanPath(QDir::homePath()), true};
    const HookProject found(FolderWalk::nearestGit(cwd, limits).value_or(cwd));
    m_folders.insert(cwd, Folder{found, 0});
    return found;
}

std::optional<HookProject> SessionTable::latestProjectNamed(const QString& name) const
{
    const Folder* chosen = nullptr;
    for (const Folder& folder : m_folders)
        if (folder.project.name == name && (!chosen || folder.lastReport > chosen->lastReport))
            chosen = &folder;
    return chosen ? std::optional(chosen->project) : std::nullopt;
}

void SessionTable::forgetUnusedFolders()
{
    QSet<QString> used;
    for (const auto& [id, record] : m_records)
        used.insert(record.cwd);
    m_folders.removeIf([&](const auto& entry) { return !used.contains(entry.key()); });
}

// ---------------------------------------------------------------------------------------------------------
// Hook events

void SessionTable::reported(const HookInput& input, const JSONValue& document)
{
    TrackedSession& record = m_records[input.sessionID];
    const bool moved = record.lastReport != 0 && record.cwd != input.cwd;
    record.cwd = input.cwd;
    record.lastReport = ++m_reports;
    if (const auto folder = m_folders.find(input.cwd); folder != m_folders.end())
        folder->lastReport = m_reports;

    const auto text = [&](QLatin1StringView key) -> std::optional<QString> {
        const JSONValue* value = document[QString(key)];
        if (value && value->string())
            return *value->string();
        return std::nullopt;
    };
    SessionHost host = record.host.value_or(SessionHost{});
    if (const auto entrypoint = text(HookInputKeys::entrypoint))
        host.desktop = *entrypoint == QStringLiteral("claude-desktop");
    if (auto value = text(HookInputKeys::hostBundle))
        host.bundleID = value;
    if (auto value = text(HookInputKeys::termProgram))
        host.termProgram = value;
    if (auto value = text(HookInputKeys::tty))
        host.tty = value;
    if (auto value = text(HookInputKeys::appSession))
        host.appSession = value;
    host.cwd = input.cwd;
    record.host = host;
    if (moved)
        forgetUnusedFolders();
}

void SessionTable::update(const HookInput& input, const HookProject& project)
{
    const auto stored = m_records.find(input.sessionID);
    AgentSession* session =
        stored == m_records.end() || !stored->second.shown ? nullptr : &*stored->second.shown;
    if (input.isCodex() && input.event() == HookEvent::sessionEnd && session) {
        // An ended Codex session stays listed: it can still be continued from the phone.
        if (session->status == AgentSession::Status::running)
            session->status = AgentSession::Status::completed;
        session->updatedAt = now();
        Q_EMIT messageForPhones(BridgeMessage::sessionStatus(*session));
        Q_EMIT changed();
        return;
    }
    const std::optional<AgentSession> existing = session ? std::optional(*session) : std::nullopt;
    if (const auto update = HookMapper::sessionUpdate(input, project, existing, now())) {
        apply(*update);
        return;
    }
    trimUnlisted();
    if (!session)
        return;
    session->updatedAt = now();
    if (input.permissionMode && session->permissionMode != input.permissionMode) {
        session->permissionMode = input.permissionMode;
        Q_EMIT messageForPhones(BridgeMessage::sessionStatus(*session));
    }
}

void SessionTable::leave(const QString& id)
{
    const auto found = m_records.find(id);
    if (found == m_records.end())
        return;
    found->second.host.reset();
    found->second.queued.clear();
    trimUnlisted();
}

// ---------------------------------------------------------------------------------------------------------
// What the phones see

void SessionTable::apply(const SessionUpdate& update)
{
    const AgentSession& session = update.session;
    trace(QStringLiteral("update ") + HookText::leadingCharacters(session.id, traceSessionCharacters) +
          QStringLiteral(" status=") + enumText(session.status) + QStringLiteral(" asks=") +
          (session.endsWithQuestion() ? QStringLiteral("true") : QStringLiteral("false")) +
          QStringLiteral(" phone=") + (m_phoneConnected ? QStringLiteral("true") : QStringLiteral("false")) +
          QStringLiteral(" headline=") +
          HookText::leadingCharacters(session.headline, traceHeadlineCharacters));
    if (update.kind == SessionUpdate::Kind::ended) {
        // The record stays a while for the folder it worked in.
        if (const auto found = m_records.find(session.id); found != m_records.end())
            found->second.shown.reset();
        trimUnlisted();
    } else {
        m_records[session.id].shown = session;
    }
    Q_EMIT messageForPhones(update.message());
    Q_EMIT changed();
}

void SessionTable::announce(const AgentSession& session)
{
    Q_EMIT messageForPhones(BridgeMessage::sessionStatus(session));
    Q_EMIT changed();
}

QString SessionTable::headline(const QString& text)
{
    const QStringList lines = HookText::nonEmptyLines(text);
    const QString first = lines.isEmpty() ? QString() : lines.first();
    if (UnicodeText::characterCount(first) <= headlineLimit)
        return first;
    return HookText::leadingCharacters(first, headlineLimit - 1) + QChar(0x2026);
}

void SessionTable::setStatus(const QString& id, AgentSession::Status status, const QString& text)
{
    const auto found = m_records.find(id);
    if (found == m_records.end() || !found->second.shown)
        return;
    AgentSession& session = *found->second.shown;
    session.status = status;
    session.headline = headline(text);
    session.updatedAt = now();
    announce(session);
}

void SessionTable::pruneStale(const QDateTime& when, const std::function<bool(const QString& id)>& waitedOn)
{
    QList<AgentSession> stale;
    for (const auto& [id, record] : m_records) {
        if (!record.shown || chatAgent(id))
            continue;
        if (record.shown->updatedAt.msecsTo(when) <= staleSessionSeconds * 1000)
            continue;
        if (!waitedOn(id))
            stale.append(*record.shown);
    }
    for (const AgentSession& session : stale) {
        apply(SessionUpdate::ended(session));
        drop(session.id);
    }
}

void SessionTable::syncChats(const QList<ChatAgent>& agents)
{
    const auto listed = [&](const QString& id) {
        return std::any_of(agents.begin(), agents.end(),
                           [&](const ChatAgent& a) { return a.agent.id == id; });
    };
    for (const ChatAgent& old : std::as_const(m_chats)) {
        if (listed(old.agent.id))
            continue;
        if (const AgentSession* session = shown(old.agent.id)) {
            apply(SessionUpdate::ended(*session));
            drop(old.agent.id);
        }
    }
    m_chats = agents;
    for (const ChatAgent& chat : agents) {
        const AgentSession* stored = shown(chat.agent.id);
        AgentSession session;
        if (stored) {
            session = *stored;
        } else {
            session.id = chat.agent.id;
            session.status = AgentSession::Status::completed;
            session.headline = QStringLiteral("ready");
            session.updatedAt = now();
        }
        session.agent = chat.agent;
        session.project = chat.place;
        apply(stored ? SessionUpdate::status(session) : SessionUpdate::started(session));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Records

void SessionTable::drop(const QString& id)
{
    if (m_records.erase(id))
        forgetUnusedFolders();
}

void SessionTable::trimUnlisted()
{
    std::vector<std::pair<quint64, QString>> unlisted;
    for (const auto& [id, record] : m_records)
        if (!record.shown)
            unlisted.emplace_back(record.lastReport, id);
    if (qsizetype(unlisted.size()) <= maxUnlistedSessions)
        return;
    const auto excess = unlisted.size() - maxUnlistedSessions;
    std::partial_sort(unlisted.begin(), unlisted.begin() + excess, unlisted.end());
    for (std::size_t i = 0; i < excess; ++i)
        m_records.erase(unlisted[i].second);
    forgetUnusedFolders();
}

bool SessionTable::enqueue(const QString& id, const QString& text)
{
    const auto found = m_records.find(id);
    if (found == m_records.end())
        return false;
    QStringList& queue = found->second.queued;
    if (queue.size() >= maxQueuedInstructions)
        return false;
    qsizetype bytes = UnicodeText::utf8Size(text);
    for (const QString& waiting : std::as_const(queue))
        bytes += UnicodeText::utf8Size(waiting);
    if (bytes > maxQueuedBytes)
        return false;
    queue.append(text);
    return true;
}

std::optional<QString> SessionTable::takeQueued(const QString& id)
{
    const auto found = m_records.find(id);
    if (found == m_records.end() || found->second.queued.isEmpty())
        return std::nullopt;
    return found->second.queued.takeFirst();
}

void SessionTable::trace(const QString& message) const
{
    if (!HookTrace::isOn(m_traceFolder))
        return;
    HookTrace::append(m_traceFolder, now().toUTC().toString(Qt::ISODate) + QStringLiteral(" bridge ") +
                                         HookTrace::cleaned(message) + u'\n');
}
