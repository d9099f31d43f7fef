/*
 * Converts one audit line to and from JSON. Both directions share one set of key constants, so a
 * spelling can't differ between them. Time and event are written every time, while the other
 * fields appear in the object only when they hold a value.
 */
#include "model/AuditEntry.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"
#include "base/TextCodecs.h"

namespace {

// Made once: every key press writes a line.
const QString kTime = QStringLiteral("time");
const QString kEvent = QStringLiteral("event");
const QString kPhoneID = QStringLiteral("phoneID");
const QString kPhoneName = QStringLiteral("phoneName");
const QString kActionID = QStringLiteral("actionID");
const QString kInvocationID = QStringLiteral("invocationID");
const QString kProfileID = QStringLiteral("profileID");
const QString kFrontmostBundleID = QStringLiteral("frontmostBundleID");
const QString kSteps = QStringLiteral("steps");
const QString kStatus = QStringLiteral("status");
const QString kMessage = QStringLiteral("message");

// Without a value no key is added, not even a null; a present but empty string is still written.
void setIfPresent(JSONValue::Object& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.emplace(key, JSONValue(*value));
}

} // namespace

AuditEntry AuditEntry::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    AuditEntry e;
    e.time = r.date(kTime);
    e.event = r.enumeration<Event>(kEvent);
    e.phoneID = r.optionalString(kPhoneID);
    e.phoneName = r.optionalString(kPhoneName);
    e.actionID = r.optionalString(kActionID);
    e.invocationID = r.optionalUuid(kInvocationID);
    e.profileID = r.optionalString(kProfileID);
    e.frontmostBundleID = r.optionalString(kFrontmostBundleID);
    e.steps = r.optionalStrings(kSteps);
    e.status = r.optionalString(kStatus);
    e.message = r.optionalString(kMessage);
    return e;
}

JSONValue AuditEntry::toJson() const
{
    JSONValue::Object o;
    o.emplace(kTime, JSONValue(TextCodecs::isoDateText(time)));
    // The text comes from the EnumNames table, so changing a spelling there changes what the log
    // holds for that event.
    o.emplace(kEvent, JSONValue(enumText(event)));
    setIfPresent(o, kPhoneID, phoneID);
    setIfPresent(o, kPhoneName, phoneName);
    setIfPresent(o, kActionID, actionID);
    // This id is a QUuid and has to become text first, so it can't go through setIfPresent, which
    // takes strings.
    if (invocationID)
        o.emplace(kInvocationID, JSONValue(TextCodecs::uuidText(*invocationID)));
    setIfPresent(o, kProfileID, profileID);
    setIfPresent(o, kFrontmostBundleID, frontmostBundleID);
    // Tests for presence, not for content: a list with no steps is still written and stays
    // distinct from no list.
    if (steps)
        o.emplace(kSteps, stringListToJson(*steps));
    setIfPresent(o, kStatus, status);
    setIfPresent(o, kMessage, message);
    return JSONValue(std::move(o));
}
