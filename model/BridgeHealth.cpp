/*
 * Converts the bridge's health report to and from a JSON object with four keys.
 */
#include "model/BridgeHealth.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"

using namespace Qt::StringLiterals;

BridgeHealth BridgeHealth::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // The values are matched to the fields by position, so their order must follow the struct's
    // declaration; two swapped strings or numbers could go unnoticed by the compiler.
    return BridgeHealth{
        r.string(u"bridgeVersion"_s),
        r.boolean(u"accessibilityGranted"_s),
        r.list<AgentRef::Vendor>(u"hooksInstalled"_s, &JsonReader::enumValue<AgentRef::Vendor>),
        r.int64(u"uptimeSeconds"_s),
    };
}

JSONValue BridgeHealth::toJson() const
{
    return JsonObjectBuilder()
        .add(u"bridgeVersion"_s, bridgeVersion)
        .add(u"accessibilityGranted"_s, accessibilityGranted)
        .add(u"hooksInstalled"_s, hooksInstalled)
        .add(u"uptimeSeconds"_s, uptimeSeconds);
}
