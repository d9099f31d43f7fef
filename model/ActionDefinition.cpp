/*
 * Picks the steps a key runs for the frontmost application and converts a key to and from JSON. A
 * field added to the struct has to be handled in both fromJson and toJson, or a round trip loses
 * it while the defaulted equality still compares it. The steps themselves are left to ActionStep,
 * one list element at a time.
 */
#include "model/ActionDefinition.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"

#include <algorithm>

// The result refers to a list held by this object, so it is good only while the action lives and
// its lists stay unchanged.
const QList<ActionStep>& ActionDefinition::stepsFor(const std::optional<QString>& bundleID) const
{
    if (bundleID && variants) {
        const auto found = variants->find(*bundleID);
        if (found != variants->end())
            return found->second;
    }
    return steps;
}

bool ActionDefinition::requiresAccessibility() const
{
    const auto anyNeeds = [](const QList<ActionStep>& list) {
        return std::any_of(list.begin(), list.end(),
                           [](const ActionStep& step) { return step.requiresAccessibility(); });
    };
    if (anyNeeds(steps))
        return true;
    // The frontmost application plays no part here: with only url steps in `steps` and a keystroke
    // in one variant, the answer is still true.
    if (variants)
        for (const auto& [bundleID, list] : *variants)
            if (anyNeeds(list))
                return true;
    return false;
}

ActionDefinition ActionDefinition::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader in(value, path);
    ActionDefinition action;
    action.id = in.string(QStringLiteral("id"));
    action.title = in.string(QStringLiteral("title"));
    action.symbol = in.string(QStringLiteral("symbol"));
    // A missing confirmation reads as none and missing steps as an empty list. toJson writes both
    // keys regardless, so a short input comes back longer.
    action.confirmation = in.optionalEnumeration<ActionConfirmation>(QStringLiteral("confirmation"))
                              .value_or(ActionConfirmation::none);
    action.scopeLabel = in.optionalString(QStringLiteral("scopeLabel"));
    action.stateKey = in.optionalString(QStringLiteral("stateKey"));
    action.onTitle = in.optionalString(QStringLiteral("onTitle"));
    action.onSymbol = in.optionalString(QStringLiteral("onSymbol"));
    action.steps = in.optionalList<ActionStep>(QStringLiteral("steps"), &ActionStep::fromJson)
                       .value_or(QList<ActionStep>());
    if (const JSONValue* variants = in.find(QStringLiteral("variants"))) {
        const QString variantsPath = in.pathOf(QStringLiteral("variants"));
        std::map<QString, QList<ActionStep>> byBundle;
        for (const auto& [bundleID, list] : JsonReader::objectValue(*variants, variantsPath))
            byBundle[bundleID] = listFromJson<ActionStep>(list, variantsPath + u'.' + bundleID);
        action.variants = std::move(byBundle);
    }
    action.verified = in.optionalBoolean(QStringLiteral("verified")).value_or(false);
    action.prominent = in.optionalBoolean(QStringLiteral("prominent")).value_or(false);
    return action;
}

JSONValue ActionDefinition::toJson() const
{
    JSONValue::Object out{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("confirmation"), enumText(confirmation)},
        {QStringLiteral("steps"), listToJson(steps)},
        {QStringLiteral("verified"), verified},
        {QStringLiteral("prominent"), prominent},
    };
    if (scopeLabel)
        out[QStringLiteral("scopeLabel")] = *scopeLabel;
    if (stateKey)
        out[QStringLiteral("stateKey")] = *stateKey;
    if (onTitle)
        out[QStringLiteral("onTitle")] = *onTitle;
    if (onSymbol)
        out[QStringLiteral("onSymbol")] = *onSymbol;
    // Tested for presence, not for content: an empty map is still written as an empty object.
    // stepsFor treats it like an absent one, but equality tells the two apart.
    if (variants) {
        JSONValue::Object byBundle;
        for (const auto& [bundleID, list] : *variants)
            byBundle[bundleID] = listToJson(list);
        out[QStringLiteral("variants")] = byBundle;
    }
    return out;
}
