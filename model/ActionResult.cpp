/*
 * Converts the answer to an invocation to and from JSON, with the id and the status both carried
 * as text.
 */
#include "model/ActionResult.h"

#include "base/JsonReader.h"
#include "base/TextCodecs.h"

ActionResult ActionResult::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader in(value, path);
    ActionResult result;
    result.invocationID = in.uuid(QStringLiteral("invocationID"));
    result.actionID = in.string(QStringLiteral("actionID"));
    result.status = in.enumeration<Status>(QStringLiteral("status"));
    result.message = in.optionalString(QStringLiteral("message"));
    return result;
}

JSONValue ActionResult::toJson() const
{
    JSONValue::Object out{
        {QStringLiteral("invocationID"), TextCodecs::uuidText(invocationID)},
        {QStringLiteral("actionID"), actionID},
        {QStringLiteral("status"), enumText(status)},
    };
    // An unset message leaves the key out, while an empty one is still written, so the two stay
    // distinct.
    if (message)
        out[QStringLiteral("message")] = *message;
    return out;
}
