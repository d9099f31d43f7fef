#pragma once

#include "base/Expected.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class AuditLog;
class Clock;
class SecretStore;

// The bridge's own TLS identity: an EC P-256 key and a self-signed X.509 v3 certificate, kept in the secret
// store ("tls.privateKey" in the X9.63 form 04‖X‖Y‖K, "tls.certificate" as DER) so it survives restarts and
// phones keep recognising the certificate they pinned. Key and certificate reach Qt in memory, never through
// a file.
struct TLSIdentity {
    Q_DECLARE_TR_FUNCTIONS(TLSIdentity)

public:
    static constexpr auto privateKeyEntry = "tls.privateKey";
    static constexpr auto certificateEntry = "tls.certificate";

    // The server's key and certificate, as Qt's TLS takes them.
    QSslKey privateKey;
    QSslCertificate certificate;
    // The certificate exactly as stored: what the pairing invite fingerprints.
    QByteArray certificateDER;

    // A failure of making or loading an identity; text() is "TLS identity: " and the message.
    struct Failure {
        QString message;
        QString text() const { return tr("TLS identity: %1").arg(message); }
        bool operator==(const Failure&) const = default;
    };

    // A new key and certificate, as they are stored.
    struct Generated {
        QByteArray privateKey; // 97 bytes: 0x04, X, Y, the private scalar K
        QByteArray certificateDER;
    };

    // The stored identity, or a new one made and stored when none is stored or the stored one can't be used.
    // Replacing an unusable stored identity is reported on standard error and, when a log is given, in the
    // audit log: every phone paired before sees a changed certificate. The error is the text to show (a
    // secret store's failure or a Failure's text).
    static Expected<TLSIdentity, QString> loadOrCreate(SecretStore& store, const QString& commonName,
                                                       const Clock& clock, const AuditLog* audit = nullptr);

    // An identity from stored bytes: "bad stored key: …", "bad stored certificate" or
    // "key does not match certificate" when they don't make one.
    static Expected<TLSIdentity, Failure> fromStored(const QByteArray& privateKey,
                                                     const QByteArray& certificateDER);

    // A new key and a certificate for it under the common name, valid from a day before the clock's now for
    // 3,650 days after it.
    static Expected<Generated, Failure> generate(const QString& commonName, const Clock& clock);
};
