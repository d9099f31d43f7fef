#pragma once

#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookProject.h"
#include "agents/hooks/SessionUpdate.h"
#include "agents/hub/ChatAgent.h"
#include "agents/hub/TrackedSession.h"
#include "base/Clock.h"
#include "base/JSONValue.h"
#include "protocol/BridgeMessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

// The agent sessions the hub knows, one record each, and the folders they work in. A record holds what the
// phones see, where the session runs and what waits for its next stop, and goes as a whole; a folder's
// project is kept while some record works there. Every change the phones see is announced by
// messageForPhones. Main loop only.
class SessionTable : public QObject {
    Q_OBJECT
public:
    // Sessions the phones no longer see (ended, or not started yet) are kept only for the folder they last
    // reported; beyond this many the least recently heard of go, and their folders with them.
    static constexpr qsizetype maxUnlistedSessions = 64;
    // What may wait for one session's next stops: instructions, and their UTF-8 bytes together.
    static constexpr qsizetype maxQueuedInstructions = 16;
    static constexpr qsizetype maxQueuedBytes = 1024 * 1024;

    static constexpr qint64 staleSessionSeconds = 8 * 60 * 60;
    static constexpr qsizetype headlineLimit = 90;

    // The hook-debug trace of every update goes to the data folder while it is switched on there.
    SessionTable(const Clock& clock, QString traceFolder, QObject* parent = nullptr);

    const std::map<QString, TrackedSession>& records() const { return m_records; }
    const AgentSession* shown(const QString& id) const;
    // Newest update first; equal times by the greater id first.
    QList<AgentSession> inDisplayOrder() const;
    std::optional<QString> cwd(const QString& id) const;
    std::optional<SessionHost> host(const QString& id) const;
    QStringList queued(const QString& id) const;
    std::optional<ChatAgent> chatAgent(const QString& id) const;
    qsizetype folderCount() const { return m_folders.size(); }

    // The project of a working directory: the nearest folder upwards holding ".git", up to the home folder,
    // else the directory as given; found once and then kept while a session works there.
    HookProject project(const QString& cwd);
    // Of the projects of that name, the one an agent reported last.
    std::optional<HookProject> latestProjectNamed(const QString& name) const;

    // A hook event: the session's folder and where it runs (the keys the hook mode added to the document).
    void reported(const HookInput& input, const JSONValue& document);
    // The session's change for the phones, through the mapper.
    void update(const HookInput& input, const HookProject& project);
    // The session ended in its agent: where it ran and what waited for it go.
    void leave(const QString& id);

    void apply(const SessionUpdate& update);
    void setStatus(const QString& id, AgentSession::Status status, const QString& text);
    // Ends every session unheard of for more than staleSessionSeconds, but chat sessions and the ones
    // something still waits on.
    void pruneStale(const QDateTime& now, const std::function<bool(const QString& id)>& waitedOn);
    void syncChats(const QList<ChatAgent>& agents);

    // False, queuing nothing, when the session's queue is full.
    bool enqueue(const QString& id, const QString& text);
    std::optional<QString> takeQueued(const QString& id);

    void setPhoneConnected(bool connected) { m_phoneConnected = connected; }

    // The headline a status change shows: the first non-empty line, at most 90 characters.
    static QString headline(const QString& text);

Q_SIGNALS:
    void messageForPhones(const BridgeMessage& message);
    // Sessions changed.
    void changed();

private:
    struct Folder {
        HookProject project;
        quint64 lastReport = 0; // when an agent last reported it, for picking among like-named projects
    };

    void announce(const AgentSession& session);
    // Drops the record, and the folder no one else works in.
    void drop(const QString& id);
    void trimUnlisted();
    void forgetUnusedFolders();
    void trace(const QString& message) const;
    QDateTime now() const { return m_clock.now(); }

    const Clock& m_clock;
    QString m_traceFolder;
    std::map<QString, TrackedSession> m_records;
    QHash<QString, Folder> m_folders; // by working directory, exactly as reported
    QList<ChatAgent> m_chats;
    quint64 m_reports = 0;
    bool m_phoneConnected = false;
};
