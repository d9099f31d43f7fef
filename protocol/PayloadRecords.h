#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "model/DecisionOutcome.h"

#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// The small records that the phone's and the Mac's messages carry: a key press, a shortcut recording and its
// progress, a reply to a decision and its resolution. Keys end in "ID" here, unlike the envelope's.

// A phone's request about recording a shortcut; the same requestID names the later save or cancel.
struct ShortcutRequest {
    QUuid requestID;
    QString profileID;

    JSONValue toJson() const;
    static ShortcutRequest fromJson(const JSONValue& value, const QString& path);
    bool operator==(const ShortcutRequest&) const = default;
};

// The Mac's report on a recording. Which optional fields come with which state is the sender's choice.
struct ShortcutStatus {
    enum class State { listening, captured, saved, cancelled, failed };

    QUuid requestID;
    State state = State::listening;
    std::optional<QString> display{}; // the captured keystroke as shown
    std::optional<QString> actionID{};
    std::optional<QString> message{}; // a short sentence, on failure
    std::optional<QString> title{};
    std::optional<QString> symbol{};

    JSONValue toJson() const;
    static ShortcutStatus fromJson(const JSONValue& value, const QString& path);
    bool operator==(const ShortcutStatus&) const = default;
};

template <>
struct EnumNames<ShortcutStatus::State> {
    using S = ShortcutStatus::State;
    static constexpr std::array names{std::pair{S::listening, std::string_view("listening")},
                                      std::pair{S::captured, std::string_view("captured")},
                                      std::pair{S::saved, std::string_view("saved")},
                                      std::pair{S::cancelled, std::string_view("cancelled")},
                                      std::pair{S::failed, std::string_view("failed")}};
};

// A key press on the phone. The ActionResult that answers it repeats invocationID and actionID.
struct ActionInvoke {
    QUuid invocationID;
    QString actionID;

    JSONValue toJson() const;
    static ActionInvoke fromJson(const JSONValue& value, const QString& path);
    bool operator==(const ActionInvoke&) const = default;
};

// The phone's reply to an approval or a question. createRule is always written and required when read.
struct DecisionReply {
    QUuid decisionID;
    std::optional<QString> text{}; // the answer to a question
    bool createRule = false;       // make an allow rule from the approved request

    JSONValue toJson() const;
    static DecisionReply fromJson(const JSONValue& value, const QString& path);
    bool operator==(const DecisionReply&) const = default;
};

// Tells the phones that a decision is settled.
struct DecisionResolved {
    QUuid decisionID;
    DecisionOutcome outcome = DecisionOutcome::noDecision;

    JSONValue toJson() const;
    static DecisionResolved fromJson(const JSONValue& value, const QString& path);
    bool operator==(const DecisionResolved&) const = default;
};

size_t qHash(const ShortcutRequest& r, size_t seed = 0);
size_t qHash(const ShortcutStatus& r, size_t seed = 0);
size_t qHash(const ActionInvoke& r, size_t seed = 0);
size_t qHash(const DecisionReply& r, size_t seed = 0);
size_t qHash(const DecisionResolved& r, size_t seed = 0);
