#pragma once

#include "base/Clock.h"
#include "bridge/stores/SecretStore.h"

#include <QMutex>
#include <QString>

#include <map>

// The development secret store: one JSON object in "dev-secrets.json" in the data folder, each key mapped
// to its value's bytes in padded base64. The file is owner-only (0600) from its creation on, is replaced
// atomically, and is read afresh by every operation (no cache).
//
// A file that exists but cannot be read or decoded reads as an empty store, as a missing one does; before
// the first write replaces it, it is moved aside ("dev-secrets.json.unreadable-<time>") and the move is
// reported on standard error, so a damaged file never silently takes every pairing and the TLS key along.
class FileSecretStore final : public SecretStore {
public:
    static constexpr auto fileName = "dev-secrets.json";
    static constexpr int fileMode = 0600;

    explicit FileSecretStore(const QString& directory, const Clock& clock);

    const QString& path() const { return m_path; }

    Result<std::optional<QByteArray>> read(const QString& key) override;
    Result<Done> write(const QString& key, const QByteArray& data) override;
    Result<Done> remove(const QString& key) override;

private:
    using Map = std::map<QString, QByteArray>;
    enum class FileState { Missing, Usable, Unusable };
    struct Loaded {
        Map entries;
        FileState state = FileState::Missing;
    };

    Loaded load() const;
    Result<Done> save(const Loaded& loaded);

    QString m_path;
    const Clock& m_clock; // names an unusable file kept aside
    // Two writers in one process never lose each other's entries: each load-change-save holds the lock.
    QMutex m_lock;
};
