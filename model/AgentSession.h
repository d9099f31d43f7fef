#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "model/AgentRef.h"
#include "model/SuggestedReplies.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// One running conversation of an agent, as the phone lists it.
struct AgentSession {
    enum class Status { running, waiting, paused, completed, failed };

    QString id; // the agent's own session identifier (a chat agent's begins with "chat."); the identity
    AgentRef agent;
    QString project; // the project's display name
    Status status = Status::running;
    QString headline; // what the session is doing, or the question it ended its turn with
    QDateTime updatedAt;
    std::optional<QString> permissionMode{}; // as the agent reports it
    std::optional<QString> task{};           // the instruction it works on
    std::optional<QString> reply{};          // the agent's last reply, as plain text

    // Finished its turn on a question: completed, with a reply, and the headline's last character is "?"
    // (nothing trimmed).
    bool endsWithQuestion() const;
    // The answers the phone offers for that question, read from the headline (never from the reply).
    QStringList quickReplies() const;
    // The agent acts without asking in its permission mode ("auto", "bypassPermissions" or "dontAsk");
    // the menu marks such a session "Auto".
    bool approvesOnItsOwn() const;
    bool isAutoApproving() const { return approvesOnItsOwn(); }

    static AgentSession fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;
    bool operator==(const AgentSession&) const = default;
};

template <>
struct EnumNames<AgentSession::Status> {
    static constexpr std::array names{
        std::pair{AgentSession::Status::running, std::string_view("running")},
        std::pair{AgentSession::Status::waiting, std::string_view("waiting")},
        std::pair{AgentSession::Status::paused, std::string_view("paused")},
        std::pair{AgentSession::Status::completed, std::string_view("completed")},
        std::pair{AgentSession::Status::failed, std::string_view("failed")}};
};
