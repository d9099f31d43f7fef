/*
 * Converts a meeting to and from JSON; reading asks for all three keys, and the braces fill the
 * members in their declaration order.
 */
#include "model/MeetingState.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"

using namespace Qt::StringLiterals;

MeetingState MeetingState::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return MeetingState{r.string(u"title"_s), r.date(u"startedAt"_s), r.strings(u"agenda"_s)};
}

JSONValue MeetingState::toJson() const
{
    return JsonObjectBuilder().add(u"title"_s, title).add(u"startedAt"_s, startedAt).add(u"agenda"_s, agenda);
}
