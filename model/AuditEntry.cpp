#include "model/AuditEntry.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"
#include "base/TextCodecs.h"

namespace {

void setIfPresent(JSONValue::Object& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.emplace(QString::fromLatin1(key), JSONValue(*value));
}

} // namespace

AuditEntry AuditEntry::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    AuditEntry e;
    e.time = r.date(QStringLiteral("time"));
    e.event = r.enumeration<Event>(QStringLiteral("event"));
    e.phoneID = r.optionalString(QStringLiteral("phoneID"));
    e.phoneName = r.optionalString(QStringLiteral("phoneName"));
    e.actionID = r.optionalString(QStringLiteral("actionID"));
    e.invocationID = r.optionalUuid(QStringLiteral("invocationID"));
    e.profileID = r.optionalString(QStringLiteral("profileID"));
    e.frontmostBundleID = r.optionalString(QStringLiteral("frontmostBundleID"));
    e.steps = r.optionalStrings(QStringLiteral("steps"));
    e.status = r.optionalString(QStringLiteral("status"));
    e.message = r.optionalString(QStringLiteral("message"));
    return e;
}

JSONValue AuditEntry::toJson() const
{
    JSONValue::Object o;
    o.emplace(QStringLiteral("time"), JSONValue(TextCodecs::isoDateText(time)));
    o.emplace(QStringLiteral("event"), JSONValue(enumText(event)));
    setIfPresent(o, "phoneID", phoneID);
    setIfPresent(o, "phoneName", phoneName);
    setIfPresent(o, "actionID", actionID);
    if (invocationID)
        o.emplace(QStringLiteral("invocationID"), JSONValue(TextCodecs::uuidText(*invocationID)));
    setIfPresent(o, "profileID", profileID);
    setIfPresent(o, "frontmostBundleID", frontmostBundleID);
    if (steps)
        o.emplace(QStringLiteral("steps"), stringListToJson(*steps));
    setIfPresent(o, "status", status);
    setIfPresent(o, "message", message);
    return JSONValue(std::move(o));
}
