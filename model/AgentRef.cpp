/*
 * Reads and writes an agent reference as a JSON object of id, name and vendor; both directions
 * must use the same keys.
 */
#include "model/AgentRef.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"

using namespace Qt::StringLiterals;

AgentRef AgentRef::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return AgentRef{r.string(u"id"_s), r.string(u"name"_s), r.enumeration<Vendor>(u"vendor"_s)};
}

JSONValue AgentRef::toJson() const
{
    return JsonObjectBuilder().add(u"id"_s, id).add(u"name"_s, name).add(u"vendor"_s, vendor);
}
