#include "agents/hooks/HookSocketReply.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"

namespace {
const QString stdoutKey = QStringLiteral("stdout");
}

HookSocketReply HookSocketReply::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader reader(value, path);
    return HookSocketReply{reader.optionalString(stdoutKey)};
}

JSONValue HookSocketReply::toJson() const
{
    JSONValue::Object object;
    if (stdoutText)
        object.emplace(stdoutKey, *stdoutText);
    return JSONValue(std::move(object));
}

std::optional<QByteArray> HookSocketReply::line() const
{
    auto bytes = JsonWriter::write(toJson(), JsonWriter::Style::Wire);
    if (bytes)
        bytes->append('\n');
    return bytes;
}

std::optional<HookSocketReply> HookSocketReply::fromLine(QByteArrayView bytes)
{
    return decodeJson<HookSocketReply>(bytes).value;
}
