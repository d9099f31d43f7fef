#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>

// One line of the audit log: what a phone or an agent made this computer do, and when. Built by the
// controller and by the agent hub, written by the audit log.
struct AuditEntry {
    // identity: a stored TLS identity that could not be used was replaced by a new one, which every
    // phone paired before notices as a changed certificate.
    enum class Event {
        action,
        paired,
        unpaired,
        rejected,
        decision,
        rule,
        hooks,
        dispatch,
        shortcut,
        identity
    };

    QDateTime time;
    Event event = Event::action;
    std::optional<QString> phoneID;
    std::optional<QString> phoneName;
    std::optional<QString> actionID;
    std::optional<QUuid> invocationID;
    std::optional<QString> profileID;
    std::optional<QString> frontmostBundleID;
    std::optional<QStringList> steps;
    std::optional<QString> status;
    std::optional<QString> message;

    static AuditEntry fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const AuditEntry&) const = default;
};

template <>
struct EnumNames<AuditEntry::Event> {
    using Event = AuditEntry::Event;
    static constexpr std::array names{std::pair{Event::action, std::string_view("action")},
                                      std::pair{Event::paired, std::string_view("paired")},
                                      std::pair{Event::unpaired, std::string_view("unpaired")},
                                      std::pair{Event::rejected, std::string_view("rejected")},
                                      std::pair{Event::decision, std::string_view("decision")},
                                      std::pair{Event::rule, std::string_view("rule")},
                                      std::pair{Event::hooks, std::string_view("hooks")},
                                      std::pair{Event::dispatch, std::string_view("dispatch")},
                                      std::pair{Event::shortcut, std::string_view("shortcut")},
                                      std::pair{Event::identity, std::string_view("identity")}};
};
