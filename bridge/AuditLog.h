#pragma once

#include "kit/models/EnumText.h"
#include "kit/models/JSONValue.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>

// The append-only record of what the phones and the agents made this computer do: "audit.jsonl" in the data
// folder, one compact JSON object with sorted keys a line, created owner-only (0600). The bridge never reads
// it back. Entries name phones, actions and paths; they never carry a pairing secret, a token or a key.
class AuditLog {
public:
    static constexpr auto fileName = "audit.jsonl";
    static constexpr int fileMode = 0600;

    struct Entry {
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

        static Entry fromJson(const JSONValue& value, const QString& path);
        JSONValue toJson() const;

        bool operator==(const Entry&) const = default;
    };

    // Nothing is created on disk until the first entry.
    explicit AuditLog(QString path, const Clock& clock = Clock::system());
    // The log in the data folder.
    static AuditLog inFolder(const QString& dataFolder, const Clock& clock = Clock::system());

    const QString& path() const { return m_path; }

    // A new entry of the event, stamped with the log's current time.
    Entry entry(Entry::Event event) const;

    // The entry's line: compact, keys sorted, slashes as they are, ending in a line feed.
    static std::optional<QByteArray> line(const Entry& entry);

    // Appends the entry and flushes it to storage. True when the line is on disk; a failure loses the entry
    // and is only reported by the result.
    bool record(const Entry& entry) const;

private:
    QString m_path;
    const Clock& m_clock;
};

template <>
struct EnumNames<AuditLog::Entry::Event> {
    using Event = AuditLog::Entry::Event;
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
