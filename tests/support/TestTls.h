#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

// A throwaway P-256 key and self-signed certificate made by the openssl tool, for tests that need a TLS
// server without the bridge's own identity store. Both end up in memory; the files live only in a
// temporary folder for as long as the call.
struct TestTls {
    QSslKey key;
    QSslCertificate certificate;

    bool isNull() const { return key.isNull() || certificate.isNull(); }
    QByteArray fingerprint() const { return certificate.digest(QCryptographicHash::Sha256); }

    static TestTls generate(const QString& commonName = QStringLiteral("Pallisor Test"))
    {
        QTemporaryDir folder;
        if (!folder.isValid())
            return TestTls();
        const QString keyPath = folder.filePath(QStringLiteral("key.pem"));
        const QString certificatePath = folder.filePath(QStringLiteral("certificate.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=") + commonName});
        if (!openssl.waitForFinished(30'000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0)
            return TestTls();
        QFile keyFile(keyPath);
        QFile certificateFile(certificatePath);
        if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
            return TestTls();
        TestTls tls;
        tls.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        tls.certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
        return tls;
    }
};
