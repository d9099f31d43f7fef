/*
 * Converts a paired phone to and from JSON, with times as seconds counted from the start of 2001.
 * Reading passes both times through timeValue, which checks the range before fromReferenceSeconds
 * does the arithmetic. Writing uses the inverse, referenceSeconds, so a time survives the round
 * trip to the millisecond.
 */
#include "bridge/phones/PairedPhone.h"

#include "base/JsonReader.h"

#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 referenceEpochMillis = 978'307'200'000;
// Far enough for any real date, and so no huge number overflows the conversion to milliseconds.
constexpr double maxReferenceSeconds = 1.0e11;

QDateTime timeValue(const JSONValue& value, const QString& path)
{
    const double seconds = JsonReader::numberValue(value, path);
    // NaN needs its own test, since it compares false with the limit. At the limit, 1e11 seconds
    // are 1e14 milliseconds, well within qint64.
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxReferenceSeconds)
        JsonReader::fail(DecodeError::Kind::DataCorrupted, path, QStringLiteral("Date out of range."));
    return PairedPhone::fromReferenceSeconds(seconds);
}

} // namespace

double PairedPhone::referenceSeconds(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch() - referenceEpochMillis) / 1000.0;
}

QDateTime PairedPhone::fromReferenceSeconds(double seconds)
{
    // Rounded, not cut off, or a product just under a whole millisecond would lose one. 0.5 gives
    // 978307200500.
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMillis + qint64(std::llround(seconds * 1000.0)),
                                          Qt::UTC);
}

PairedPhone PairedPhone::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    PairedPhone phone;
    phone.id = r.string(QStringLiteral("id"));
    phone.name = r.string(QStringLiteral("name"));
    phone.pairedAt = timeValue(r.required(QStringLiteral("pairedAt")), r.pathOf(QStringLiteral("pairedAt")));
    if (const JSONValue* lastSeen = r.find(QStringLiteral("lastSeen")))
        phone.lastSeen = timeValue(*lastSeen, r.pathOf(QStringLiteral("lastSeen")));
    return phone;
}

JSONValue PairedPhone::toJson() const
{
    JSONValue::Object o{{QStringLiteral("id"), JSONValue(id)},
                        {QStringLiteral("name"), JSONValue(name)},
                        {QStringLiteral("pairedAt"), JSONValue(referenceSeconds(pairedAt))}};
    // Without a last-seen time the key is left out, which fromJson reads back as no value.
    if (lastSeen)
        o.emplace(QStringLiteral("lastSeen"), JSONValue(referenceSeconds(*lastSeen)));
    return JSONValue(std::move(o));
}
