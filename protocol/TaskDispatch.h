#pragma once

#include "base/JSONValue.h"

#include <QString>

#include <optional>

// A phone's instruction for an agent: into one of its running sessions, or a new one.
struct TaskDispatch {
    // {"existingSession":{"_0":"<session id>"}} or {"newSession":{}}.
    struct Target {
        enum class Kind { existingSession, newSession };
        Kind kind = Kind::newSession;
        QString sessionID; // existingSession only

        static Target existingSession(QString sessionID)
        {
            return {Kind::existingSession, std::move(sessionID)};
        }
        static Target newSession() { return {Kind::newSession, {}}; }

        JSONValue toJson() const;
        static Target fromJson(const JSONValue& value, const QString& path);
        bool operator==(const Target& other) const
        {
            return kind == other.kind && (kind == Kind::newSession || sessionID == other.sessionID);
        }
    };

    QString agentID;
    QString project; // the project's name
    QString instruction;
    Target target;
    std::optional<QString> templateID{};

    JSONValue toJson() const;
    static TaskDispatch fromJson(const JSONValue& value, const QString& path);
    bool operator==(const TaskDispatch&) const = default;
};

size_t qHash(const TaskDispatch::Target& target, size_t seed = 0);
size_t qHash(const TaskDispatch& dispatch, size_t seed = 0);
