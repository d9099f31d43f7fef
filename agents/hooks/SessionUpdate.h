#pragma once

#include "model/AgentSession.h"

class BridgeMessage;

// A change to an agent session that the phone is told about. ended removes the session.
struct SessionUpdate {
    enum class Kind { started, status, completed, ended };

    Kind kind = Kind::status;
    AgentSession session;

    static SessionUpdate started(AgentSession s) { return {Kind::started, std::move(s)}; }
    static SessionUpdate status(AgentSession s) { return {Kind::status, std::move(s)}; }
    static SessionUpdate completed(AgentSession s) { return {Kind::completed, std::move(s)}; }
    static SessionUpdate ended(AgentSession s) { return {Kind::ended, std::move(s)}; }

    // The phone message announcing it: session.started, session.status, session.completed or session.ended.
    BridgeMessage message() const;

    bool operator==(const SessionUpdate&) const = default;
};

template <>
struct EnumNames<SessionUpdate::Kind> {
    static constexpr std::array names{
        std::pair{SessionUpdate::Kind::started, std::string_view("started")},
        std::pair{SessionUpdate::Kind::status, std::string_view("status")},
        std::pair{SessionUpdate::Kind::completed, std::string_view("completed")},
        std::pair{SessionUpdate::Kind::ended, std::string_view("ended")}};
};
