#include "bridge/AuditLog.h"

#include "kit/models/JsonLists.h"
#include "kit/models/JsonReader.h"
#include "kit/models/JsonWriter.h"
#include "kit/models/TextCodecs.h"

#include "platform/AtomicFile.h"

#include <QDir>

namespace {

void setIfPresent(JSONValue::Object& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.emplace(QString::fromLatin1(key), JSONValue(*value));
}

} // namespace

AuditLog::Entry AuditLog::Entry::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    Entry e;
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

JSONValue AuditLog::Entry::toJson() const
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

AuditLog::AuditLog(QString path, const Clock& clock) : m_path(std::move(path)), m_clock(clock) {}

AuditLog AuditLog::inFolder(const QString& dataFolder, const Clock& clock)
{
    return AuditLog(QDir(dataFolder).filePath(QLatin1StringView(fileName)), clock);
}

AuditLog::Entry AuditLog::entry(Entry::Event event) const
{
    Entry e;
    e.time = m_clock.now();
    e.event = event;
    return e;
}

std::optional<QByteArray> AuditLog::line(const Entry& entry)
{
    auto bytes = JsonWriter::write(entry.toJson(), JsonWriter::Style::Compact);
    if (bytes)
        bytes->append('\n');
    return bytes;
}

bool AuditLog::record(const Entry& entry) const
{
    const auto bytes = line(entry);
    // Opened and closed for every entry: no handle stays open, so a deleted log is simply made again.
    return bytes && AtomicFile::append(m_path, *bytes, fileMode).ok;
}
