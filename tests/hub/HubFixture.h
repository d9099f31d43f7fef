#pragma once

// A hub on its own real hook socket in a temporary data folder, with a clock that moves only when told, fake
// launchers that record what they were asked, and every message, audit entry and ended decision it reports.

#include "../hooks/HookTestSupport.h"
#include "agents/hub/AgentHub.h"
#include "agents/hub/AgentLaunchers.h"
#include "base/JsonParser.h"
#include "base/JsonWriter.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace HubTest {

// How long a wait may take before the test fails; waits end as soon as their condition holds.
constexpr int waitMillis = 20000;

inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = waitMillis)
{
    return HookTest::pumpUntil(done, timeoutMs);
}

inline void turns(int ms = 30)
{
    pumpUntil([] { return false; }, ms);
}

struct FakeLaunchers : AgentLaunchers {
    struct Claude {
        QString projectPath;
        QString prompt;
        std::optional<QString> resumeSessionID;
    };
    struct Codex {
        QString sessionID;
        QString prompt;
        QString cwd;
    };
    QList<Claude> claude;
    QList<Codex> codex;
    QList<QPair<QString, QString>> delivered; // (target, text)
    QList<SessionHost> revealed;
    bool claudeStarts = true;
    CodexStart codexStart = CodexStart::started;
    std::function<void(int)> codexExited;
    std::optional<DeliveryFailure> deliveryFailure;
    bool revealShown = true;
    QString revealMessage = QStringLiteral("Brought the window forward.");

    bool launchClaude(const QString& projectPath, const QString& prompt,
                      const std::optional<QString>& resumeSessionID) override
    {
        claude.append({projectPath, prompt, resumeSessionID});
        return claudeStarts;
    }
    CodexStart resumeCodex(const QString& sessionID, const QString& prompt, const QString& cwd,
                           std::function<void(int)> exited) override
    {
        codex.append({sessionID, prompt, cwd});
        codexExited = std::move(exited);
        return codexStart;
    }
    void deliverToChat(const ChatAgent& chat, const QString& text, bool newChat, Delivered done) override
    {
        delivered.append({chat.agent.id + (newChat ? QStringLiteral(" new") : QString()), text});
        done(deliveryFailure);
    }
    void deliverToClaudeApp(const QString& text, const QString& appSession, Delivered done) override
    {
        delivered.append({appSession, text});
        done(deliveryFailure);
    }
    void reveal(const SessionHost& host, Revealed done) override
    {
        revealed.append(host);
        done(revealShown, revealMessage);
    }
    void open(const ChatAgent& chat, Revealed done) override
    {
        done(true, QStringLiteral("Opened ") + chat.agent.name);
    }
};

// A web chat chosen in the settings, as ChatAgent::enabled reads one.
struct Choice {
    QString id;
    QString name;
};

struct Ended {
    DecisionRequest request;
    DecisionOutcome outcome;
    std::optional<QString> phoneID;
};

struct HubFixture {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<FakeLaunchers> launchers = std::make_shared<FakeLaunchers>();
    std::unique_ptr<AgentHub> hub;
    QList<BridgeMessage> messages;
    QList<AuditEntry> audit;
    QList<Ended> ended;
    QString socket = dir.filePath(QStringLiteral("hook.sock"));
    std::chrono::milliseconds codexContinueDelay{20};

    explicit HubFixture(bool listen = true) { make(listen); }

    void make(bool listen = true)
    {
        AgentHub::Settings settings;
        settings.launchers = launchers;
        settings.codexContinueDelay = codexContinueDelay;
        hub = std::make_unique<AgentHub>(dir.path(), clock, settings);
        QObject::connect(hub.get(), &AgentHub::messageForPhones,
                         [this](const BridgeMessage& message) { messages.append(message); });
        QObject::connect(hub.get(), &AgentHub::auditEntry,
                         [this](const AuditEntry& entry) { audit.append(entry); });
        QObject::connect(hub.get(), &AgentHub::decisionEnded,
                         [this](const DecisionRequest& request, DecisionOutcome outcome,
                                const std::optional<QString>& phoneID) {
                             ended.append({request, outcome, phoneID});
                         });
        if (listen)
            hub->start(socket);
    }

    QStringList kinds() const
    {
        QStringList names;
        for (const BridgeMessage& message : messages)
            names.append(enumText(message.kind()));
        return names;
    }

    const AgentSession* session(const QString& id) const { return hub->session(id); }

    // One request line over a raw connection, as the hook mode sends it; the reply line, or nothing when
    // the hub keeps the connection waiting on a decision (then the connection stays open in `waiting`).
    // Waits for one or the other, so a loaded machine's slow turn is not taken for a held request.
    std::optional<QByteArray> send(const QByteArray& line)
    {
        const size_t held = hub->pending().size();
        const int fd = HookTest::connectClient(socket);
        if (fd < 0 || !HookTest::sendAll(fd, line + '\n'))
            return std::nullopt;
        QByteArray reply;
        QDeadlineTimer deadline(waitMillis);
        bool answered = false;
        while (!(answered = HookTest::readUntilEof(fd, &reply, 20)) && hub->pending().size() <= held &&
               !deadline.hasExpired()) {
        }
        if (!answered) {
            waiting.append(fd);
            return std::nullopt;
        }
        ::close(fd);
        return reply;
    }
    QList<int> waiting;

    ~HubFixture()
    {
        for (int fd : waiting)
            ::close(fd);
    }
};

// A hook event as an agent writes it.
inline QByteArray hookEvent(const QString& name, const QString& sessionID, const QString& cwd,
                            const JSONValue::Object& extra = {})
{
    JSONValue object{JSONValue::Object{}};
    object.set(QStringLiteral("hook_event_name"), name);
    object.set(QStringLiteral("session_id"), sessionID);
    object.set(QStringLiteral("cwd"), cwd);
    for (const auto& [key, value] : extra)
        object.set(key, value);
    return JsonWriter::text(object).toUtf8();
}

inline JSONValue::Object bash(const QString& command)
{
    JSONValue input{JSONValue::Object{}};
    input.set(QStringLiteral("command"), command);
    return {{QStringLiteral("tool_name"), JSONValue(QStringLiteral("Bash"))},
            {QStringLiteral("tool_input"), input}};
}

// The real executable in hook mode, started on the fixture's socket with the event on standard input.
struct Hook {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    Hook(const QString& socket, const QByteArray& input, const QStringList& extra = {})
    {
        process->setProcessEnvironment(HookTest::cleanEnvironment());
        process->start(HookTest::executable(),
                       QStringList{QStringLiteral("--pallisor-hook"), QStringLiteral("--socket"), socket} +
                           extra);
        process->waitForStarted();
        process->write(input);
        process->closeWriteChannel();
    }
    // Turns the loop (the hub answers on it) until the hook ends; its standard output.
    std::optional<QByteArray> output(int timeoutMs = waitMillis)
    {
        if (!pumpUntil([&] { return process->state() == QProcess::NotRunning; }, timeoutMs))
            return std::nullopt;
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            return std::nullopt;
        return process->readAllStandardOutput();
    }
};

inline std::optional<JSONValue> json(const QByteArray& text)
{
    return JsonParser::parse(text.trimmed());
}

} // namespace HubTest
