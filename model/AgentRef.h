/*
 * Holds an agent's identity as a plain value, with the vendor's JSON spellings and a hash beside
 * it so that it can be compared, sent and used as a hash key.
 */
#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"

#include <QHashFunctions>
#include <QString>

#include <array>

// An agent's identity as the phone sees it: Claude Code, Codex, or a chat application.
struct AgentRef {
    enum class Vendor { claudeCode, codex, generic };

    QString id; // stable, and the identity
    QString name;
    Vendor vendor = Vendor::generic;

    // The references the agent hooks use.
    static const AgentRef claudeCode;
    static const AgentRef codex;

    static AgentRef fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;
    bool operator==(const AgentRef&) const = default;
};

template <>
struct EnumNames<AgentRef::Vendor> {
    static constexpr std::array names{std::pair{AgentRef::Vendor::claudeCode, std::string_view("claudeCode")},
                                      std::pair{AgentRef::Vendor::codex, std::string_view("codex")},
                                      std::pair{AgentRef::Vendor::generic, std::string_view("generic")}};
};

// The struct is still incomplete inside its own braces, so its constants of its own type are
// defined here; inline lets several sources include the header.
inline const AgentRef AgentRef::claudeCode{QStringLiteral("claude-code"), QStringLiteral("Claude Code"),
                                           AgentRef::Vendor::claudeCode};
inline const AgentRef AgentRef::codex{QStringLiteral("codex"), QStringLiteral("Codex"),
                                      AgentRef::Vendor::codex};

// Mixes the same three fields that the defaulted == compares, so equal references hash alike.
inline size_t qHash(const AgentRef& agent, size_t seed = 0)
{
    return qHashMulti(seed, agent.id, agent.name, int(agent.vendor));
}
