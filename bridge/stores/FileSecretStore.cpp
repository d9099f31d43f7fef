/*
 * Keeps secrets in one JSON file that is loaded whole for each operation and rewritten whole for
 * each change. read(), write() and remove() take the lock and call load(); the last two change the
 * map and pass the same Loaded on to save(). Its state travels with the entries, because that is
 * how save() knows it must move an unreadable file aside first. read() never touches the file on
 * disk.
 */
#include "bridge/stores/FileSecretStore.h"

#include "base/AtomicFile.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"
#include "bridge/stores/StoreLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

FileSecretStore::FileSecretStore(const QString& directory, const Clock& clock)
    : m_path(QDir(directory).filePath(QLatin1StringView(fileName))), m_clock(clock)
{
}

FileSecretStore::Loaded FileSecretStore::load() const
{
    Loaded loaded;
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink())
        return loaded;
    // From here on something is at the path, a link to nothing included: what doesn't read is unusable.
    loaded.state = FileState::Unusable;
    const auto bytes = AtomicFile::read(m_path);
    if (!bytes || !*bytes)
        return loaded;
    DecodeError error;
    const auto document = parseJsonDocument(**bytes, &error);
    const JSONValue::Object* object = document ? document->object() : nullptr;
    if (!object)
        return loaded;
    // Entries gather in a local map and are handed over only once every value has decoded. One bad
    // value among ten therefore gives an empty, Unusable result, and the next save sets the whole
    // file aside rather than rewriting it without that entry.
    Map entries;
    for (const auto& [key, value] : *object) {
        const QString* text = value.string();
        const auto bytes = text ? TextCodecs::parseBase64(*text) : std::nullopt;
        if (!bytes)
            return loaded;
        entries.emplace(key, *bytes);
    }
    loaded.entries = std::move(entries);
    loaded.state = FileState::Usable;
    return loaded;
}

SecretStore::Result<Done> FileSecretStore::save(const Loaded& loaded)
{
    if (loaded.state == FileState::Unusable) {
        // The move must succeed before anything is written: if it fails, the error is returned and
        // the unreadable file stays where it is.
        const auto aside = AtomicFile::moveAside(m_path, m_clock.now());
        if (!aside)
            return Unexpected{SecretStoreError::file(aside.error())};
        qCWarning(lcStores).noquote()
            << m_path << "could not be read; moved it aside to" << *aside << "before writing a new one";
    }
    JSONValue::Object object;
    for (const auto& [key, bytes] : loaded.entries)
        object.emplace(key, JSONValue(TextCodecs::base64Text(bytes)));
    const auto text = JsonWriter::write(JSONValue(std::move(object)), JsonWriter::Style::Compact);
    if (!text)
        return Unexpected{SecretStoreError::file(
            QCoreApplication::translate("FileSecretStore", "Couldn't encode %1.").arg(m_path))};
    const auto written = AtomicFile::write(m_path, *text, fileMode);
    if (!written)
        return Unexpected{SecretStoreError::file(written.error())};
    return Done{};
}

SecretStore::Result<std::optional<QByteArray>> FileSecretStore::read(const QString& key)
{
    QMutexLocker locker(&m_lock);
    const Loaded loaded = load();
    const auto found = loaded.entries.find(key);
    // An absent key, a missing file and an unusable one all end here, as a success that holds no
    // value.
    if (found == loaded.entries.end())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(found->second);
}

SecretStore::Result<Done> FileSecretStore::write(const QString& key, const QByteArray& data)
{
    QMutexLocker locker(&m_lock);
    Loaded loaded = load();
    loaded.entries.insert_or_assign(key, data);
    return save(loaded);
}

SecretStore::Result<Done> FileSecretStore::remove(const QString& key)
{
    QMutexLocker locker(&m_lock);
    Loaded loaded = load();
    // Erasing an absent key is no error, and the save still runs: on a missing file it writes an
    // empty object.
    loaded.entries.erase(key);
    return save(loaded);
}
