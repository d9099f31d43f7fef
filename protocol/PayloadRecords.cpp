/*
 * Converts five small message records to JSON objects and back, and hashes them. Each toJson()
 * writes under the key constants that the matching fromJson() reads, so a key is spelled in one
 * place. Each fromJson() passes its path to a JsonReader, so errors can be located within the
 * surrounding message. The hashes cover the same fields as the defaulted equality operators.
 */
#include "protocol/PayloadRecords.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"
#include "protocol/ProtocolHash.h"

namespace {

// These spellings are the wire format: a changed one no longer matches what the other side writes
// and reads. Several records share a constant, such as requestID and actionID.
const QString kRequestID = QStringLiteral("requestID");
const QString kProfileID = QStringLiteral("profileID");
const QString kState = QStringLiteral("state");
const QString kDisplay = QStringLiteral("display");
const QString kActionID = QStringLiteral("actionID");
const QString kMessage = QStringLiteral("message");
const QString kTitle = QStringLiteral("title");
const QString kSymbol = QStringLiteral("symbol");
const QString kInvocationID = QStringLiteral("invocationID");
const QString kDecisionID = QStringLiteral("decisionID");
const QString kText = QStringLiteral("text");
const QString kCreateRule = QStringLiteral("createRule");
const QString kOutcome = QStringLiteral("outcome");

} // namespace

JSONValue ShortcutRequest::toJson() const
{
    return JsonObjectBuilder().add(kRequestID, requestID).add(kProfileID, profileID);
}

ShortcutRequest ShortcutRequest::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // Braced initialisers run from left to right, so requestID is read before profileID, and a
    // failure there is the one reported.
    return ShortcutRequest{r.uuid(kRequestID), r.string(kProfileID)};
}

JSONValue ShortcutStatus::toJson() const
{
    return JsonObjectBuilder()
        .add(kRequestID, requestID)
        .add(kState, state)
        .add(kDisplay, display)
        .add(kActionID, actionID)
        .add(kMessage, message)
        .add(kTitle, title)
        .add(kSymbol, symbol);
}

ShortcutStatus ShortcutStatus::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // Five neighbouring fields are optional strings filled by position. Swapping two of them would
    // compile and, for instance, show a title as the message; keep the order of the struct.
    return ShortcutStatus{r.uuid(kRequestID),         r.enumeration<State>(kState),
                          r.optionalString(kDisplay), r.optionalString(kActionID),
                          r.optionalString(kMessage), r.optionalString(kTitle),
                          r.optionalString(kSymbol)};
}

JSONValue ActionInvoke::toJson() const
{
    return JsonObjectBuilder().add(kInvocationID, invocationID).add(kActionID, actionID);
}

ActionInvoke ActionInvoke::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return ActionInvoke{r.uuid(kInvocationID), r.string(kActionID)};
}

JSONValue DecisionReply::toJson() const
{
    return JsonObjectBuilder().add(kDecisionID, decisionID).add(kText, text).add(kCreateRule, createRule);
}

DecisionReply DecisionReply::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return DecisionReply{r.uuid(kDecisionID), r.optionalString(kText), r.boolean(kCreateRule)};
}

JSONValue DecisionResolved::toJson() const
{
    return JsonObjectBuilder().add(kDecisionID, decisionID).add(kOutcome, outcome);
}

DecisionResolved DecisionResolved::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return DecisionResolved{r.uuid(kDecisionID), r.enumeration<DecisionOutcome>(kOutcome)};
}

size_t qHash(const ShortcutRequest& r, size_t seed)
{
    return qHashMulti(seed, r.requestID, r.profileID);
}

size_t qHash(const ShortcutStatus& r, size_t seed)
{
    seed = qHashMulti(seed, r.requestID, int(r.state));
    // Pointers spare copying the optionals. Each field is folded into the seed of the one before,
    // so the position in this list is part of the hash, and a new optional field needs an entry
    // here.
    for (const auto* field : {&r.display, &r.actionID, &r.message, &r.title, &r.symbol})
        seed = qHashOptional(*field, seed);
    return seed;
}

size_t qHash(const ActionInvoke& r, size_t seed)
{
    return qHashMulti(seed, r.invocationID, r.actionID);
}

size_t qHash(const DecisionReply& r, size_t seed)
{
    // Evaluated from the inside out: decisionID, then text, then createRule, each starting from
    // the previous result.
    return qHashMulti(qHashOptional(r.text, qHashMulti(seed, r.decisionID)), r.createRule);
}

size_t qHash(const DecisionResolved& r, size_t seed)
{
    // The outcome is hashed by its number, so two resolutions of one decision with different
    // outcomes feed different input to the hash.
    return qHashMulti(seed, r.decisionID, int(r.outcome));
}
