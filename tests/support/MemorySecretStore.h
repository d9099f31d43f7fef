#pragma once

#include "bridge/stores/SecretStore.h"

#include <QMap>
#include <QSet>

// A secret store in memory for tests, whose reads or writes of chosen keys can be made to fail the way the
// keychain fails.
class MemorySecretStore final : public SecretStore {
public:
    QMap<QString, QByteArray> entries;
    QSet<QString> failingReads;  // keys whose read fails
    QSet<QString> failingWrites; // keys whose write or removal fails
    int writes = 0;

    static SecretStoreError failure()
    {
        return SecretStoreError::keychain(-25308, QStringLiteral("Access denied."));
    }

    Result<std::optional<QByteArray>> read(const QString& key) override
    {
        if (failingReads.contains(key))
            return Unexpected{failure()};
        if (!entries.contains(key))
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(entries.value(key));
    }
    Result<Done> write(const QString& key, const QByteArray& data) override
    {
        if (failingWrites.contains(key))
            return Unexpected{failure()};
        ++writes;
        entries.insert(key, data);
        return Done{};
    }
    Result<Done> remove(const QString& key) override
    {
        if (failingWrites.contains(key))
            return Unexpected{failure()};
        ++writes;
        entries.remove(key);
        return Done{};
    }
};
