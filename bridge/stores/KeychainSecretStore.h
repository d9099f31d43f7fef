#pragma once

#include "bridge/stores/SecretStore.h"

#include <QString>

// The normal secret store: one item of the user's keyring on the Secret Service per key, with the attributes
// "service" (fixed for the program) and "account" (the key). An item gets the label
// "Pallisor Bridge (<key>)" when it is added; a later write changes only its secret. Calls are synchronous
// D-Bus round trips and nothing is cached.
class KeychainSecretStore final : public SecretStore {
public:
    // The program's service attribute (its application identifier).
    static QString defaultService();
    // The label an item gets when it is added.
    static QString labelFor(const QString& key);

    explicit KeychainSecretStore(QString service = defaultService());

    const QString& service() const { return m_service; }

    Result<std::optional<QByteArray>> read(const QString& key) override;
    Result<Done> write(const QString& key, const QByteArray& data) override;
    Result<Done> remove(const QString& key) override;

private:
    QString m_service;
};
