#pragma once

#include <QHashFunctions>
#include <QString>

// What the bridge decided for one hook event. Only allow, and answer to a question, ever approve anything;
// noDecision prints nothing, so the agent asks in its own terminal.
struct HookVerdict {
    enum class Kind { allow, deny, answer, noDecision };

    Kind kind = Kind::noDecision;
    QString text; // deny: the reason for the agent; answer: the user's answer; empty otherwise

    static HookVerdict allow() { return {Kind::allow, {}}; }
    static HookVerdict deny(QString reason) { return {Kind::deny, std::move(reason)}; }
    static HookVerdict answer(QString answerText) { return {Kind::answer, std::move(answerText)}; }
    static HookVerdict noDecision() { return {Kind::noDecision, {}}; }

    bool operator==(const HookVerdict&) const = default;
};

inline size_t qHash(const HookVerdict& verdict, size_t seed = 0)
{
    return qHashMulti(seed, int(verdict.kind), verdict.text);
}
