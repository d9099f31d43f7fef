#pragma once

#include "base/JSONValue.h"
#include "model/HostPlatform.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Everything a phone needs to pair for the first time: how to reach the bridge, the fingerprint of its
// certificate to pin, and the one-time token. Shown as a QR code of its text,
// "pallisor://pair?d=" + base64url(wire JSON).
struct PairingInvite {
    static constexpr auto scheme = "pallisor";
    static constexpr auto urlHost = "pair";
    static constexpr auto queryItem = "d";

    qint64 protocolVersion = 0;
    QString macID;
    QString macName;
    QString serviceName;
    QString host;
    QStringList addresses;
    quint16 port = 0;
    QString token; // a secret: never logged
    QString certSHA256;
    qint64 expiresAtMillis = 0;
    std::optional<HostPlatform> platform;

    // expiresAt is truncated to whole milliseconds.
    static PairingInvite make(qint64 protocolVersion, QString macID, QString macName, QString serviceName,
                              QString host, QStringList addresses, quint16 port, QString token,
                              QString certSHA256, const QDateTime& expiresAt,
                              std::optional<HostPlatform> platform);

    QDateTime expiresAt() const { return QDateTime::fromMSecsSinceEpoch(expiresAtMillis, Qt::UTC); }

    // The invite's text. Absent when the invite cannot be written (a name holding a lone surrogate), so a
    // failure never shows as a code that looks usable.
    std::optional<QString> url() const;

    // The phone's half. Scheme and host are compared with case; the first "d" query item counts. Every
    // failure gives nullopt; nothing about the values (expiry, fingerprint) is judged here.
    static std::optional<PairingInvite> fromUrl(QStringView text);

    // Unpadded base64url, the form of the token and of the invite inside its text.
    static QString base64URLEncoded(const QByteArray& bytes);
    static std::optional<QByteArray> base64URLDecoded(QStringView text);

    // SHA-256 of the certificate's DER bytes as 64 lower-case hex digits.
    static QString fingerprint(const QByteArray& certificateDER);

    JSONValue toJson() const;
    static PairingInvite fromJson(const JSONValue& value, const QString& path);

    bool operator==(const PairingInvite&) const = default;
};

size_t qHash(const PairingInvite& invite, size_t seed = 0);
