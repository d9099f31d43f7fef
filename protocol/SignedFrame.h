#pragma once

#include "base/JSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One message after the handshake: the body's bytes exactly as signed (an envelope's wire JSON, or a hello
// body), a one-time nonce, the sender's clock and the HMAC-SHA256 signature over all three.
struct SignedFrame {
    QByteArray body;
    QString nonce;
    qint64 timestampMillis = 0;
    QString signature;

    QDateTime timestamp() const { return QDateTime::fromMSecsSinceEpoch(timestampMillis, Qt::UTC); }

    JSONValue toJson() const;
    static SignedFrame fromJson(const JSONValue& value, const QString& path);

    bool operator==(const SignedFrame&) const = default;
};

size_t qHash(const SignedFrame& frame, size_t seed = 0);
