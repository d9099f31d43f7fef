#pragma once

#include <QByteArray>
#include <QDateTime>

// The fixed inputs of the test vectors, which were computed outside the project: K = bytes 00..1f,
// T = 2025-03-01T09:30:00Z.
namespace ProtocolFixtures {

inline QByteArray testKey()
{
    QByteArray key;
    for (char i = 0; i < 32; ++i)
        key.append(i);
    return key;
}

inline constexpr qint64 T = 1740821400000;

inline QDateTime at(qint64 millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

// A phone's envelope as the wire writer writes it: sorted keys, escaped slashes.
inline const QByteArray phoneEnvelope(
    "{\"id\":\"123E4567-E89B-12D3-A456-426614174000\",\"payload\":{},\"project\":\"\\/Users\\/me\\/app\","
    "\"timestamp\":\"2025-03-01T09:30:00Z\",\"type\":\"profile.unpin\"}");

} // namespace ProtocolFixtures
