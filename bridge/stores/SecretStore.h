#pragma once

#include "base/Expected.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A failure of a secret store. The keychain store's failures carry the Secret Service's status code; the
// file store's carry the file system's reason. text is what the user sees and never holds a stored value.
struct SecretStoreError {
    std::optional<qint32> keychainStatus;
    QString text;

    // "Keychain error <status>: <system message>", or "unknown" when the system gives no message.
    static SecretStoreError keychain(qint32 status, const QString& systemMessage);
    static SecretStoreError file(QString reason) { return {std::nullopt, std::move(reason)}; }

    bool operator==(const SecretStoreError&) const = default;
};

// A small key-value store of byte strings kept apart from the bridge's ordinary files: the paired phones,
// their pairing secrets and the TLS key and certificate. It knows nothing of what the entries mean.
class SecretStore {
public:
    template <typename T>
    using Result = Expected<T, SecretStoreError>;

    virtual ~SecretStore() = default;

    // The stored bytes, or nullopt when the key has no entry.
    virtual Result<std::optional<QByteArray>> read(const QString& key) = 0;
    // Stores the bytes under the key, replacing an earlier value.
    virtual Result<Done> write(const QString& key, const QByteArray& data) = 0;
    // Removes the key's entry; a key without one is no error. (The entry's "delete".)
    virtual Result<Done> remove(const QString& key) = 0;
};
