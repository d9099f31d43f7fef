#include "actions/ProfileStore.h"

#include "base/AtomicFile.h"
#include "base/JsonLists.h"
#include "base/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcProfileStore, "pallisor.mac.profiles")

namespace {

// The profile files are the user's: readable and writable by them alone, like everything in the data folder.
constexpr int profileFileMode = 0600;

// Following a symbolic link, so a profile file kept elsewhere (and linked here) is watched where it changes.
std::optional<qint64> modificationTime(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The file the path names (through a symbolic link) exists with exactly these permission bits.
bool hasMode(const QString& path, int mode)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && int(st.st_mode & 07777) == mode;
}

// Anything at all at the path, a dangling link included: the store never writes in place of it.
bool somethingAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

Decoded<ProfileStore::RecordedShortcuts> decodeRecorded(const QByteArray& bytes)
{
    Decoded<ProfileStore::RecordedShortcuts> out;
    auto document = parseJsonDocument(bytes, &out.error);
    if (!document)
        return out;
    try {
        ProfileStore::RecordedShortcuts recorded;
        for (const auto& [profileID, list] : JsonReader::objectValue(*document, QString()))
            recorded.insert(profileID, listFromJson<ActionDefinition>(list, profileID));
        out.value = std::move(recorded);
    } catch (const DecodeFailure& failure) {
        out.error = failure.error;
    }
    return out;
}

JSONValue encodeRecorded(const ProfileStore::RecordedShortcuts& recorded)
{
    JSONValue::Object object;
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        object.emplace(it.key(), listToJson(it.value()));
    return JSONValue(std::move(object));
}

Expected<Done, QString> writeJson(const QString& path, const JSONValue& value)
{
    const auto bytes = JsonWriter::write(value, JsonWriter::Style::Pretty);
    if (!bytes)
        return Unexpected(ProfileStore::tr("Couldn't encode %1.").arg(path));
    return AtomicFile::write(path, *bytes, profileFileMode);
}

// Places item into list: over the first entry with the same id (in place), else at the end. The search runs
// over the list built so far, so an id given twice ends as one entry, the later, at the earlier's position.
template <typename T>
void place(QList<T>& list, const T& item)
{
    auto same = std::find_if(list.begin(), list.end(), [&](const T& entry) { return entry.id == item.id; });
    if (same != list.end())
        *same = item;
    else
        list.append(item);
}

} // namespace

ProfileStore::ProfileStore(const QString& directory, const Clock& clock)
    : m_userFile(QDir(directory).filePath(userFileName)),
      m_presetsFile(QDir(directory).filePath(presetsFileName)),
      m_recordedFile(QDir(directory).filePath(recordedFileName)), m_current(ProfileSet::presets()),
      m_clock(clock)
{
}

std::optional<QDateTime> ProfileStore::lastModified() const
{
    if (!m_lastModified)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*m_lastModified / 1'000'000, Qt::UTC);
}

void ProfileStore::writePresets()
{
    // Written only when its bytes change: a start that finds the file as this version writes it leaves it
    // alone instead of replacing and flushing the same bytes again.
    const auto presets = JsonWriter::write(ProfileSet::presets().toJson(), JsonWriter::Style::Pretty);
    if (!presets)
        qCWarning(lcProfileStore) << "Couldn't encode the built-in profiles.";
    else if (const auto onDisk = AtomicFile::read(m_presetsFile);
             !onDisk || *onDisk != presets || !hasMode(m_presetsFile, profileFileMode))
        if (auto written = AtomicFile::write(m_presetsFile, *presets, profileFileMode); !written)
            qCWarning(lcProfileStore) << "Couldn't write the built-in profiles:" << written.error();

    if (!somethingAt(m_userFile)) {
        ProfileSet empty;
        empty.version = 1;
        if (auto written = writeJson(m_userFile, empty.toJson()); !written)
            qCWarning(lcProfileStore) << "Couldn't create" << m_userFile << ":" << written.error();
    }
    reload();
}

bool ProfileStore::reload()
{
    const ProfileSet before = m_current;

    // The recorded shortcuts never produce an error of their own: an unusable file counts as none recorded
    // (and is kept aside, not overwritten, by the next save).
    const auto recordedFile = AtomicFile::read(m_recordedFile);
    Decoded<RecordedShortcuts> recorded;
    if (recordedFile && *recordedFile)
        recorded = decodeRecorded(**recordedFile);
    m_recorded = recorded ? *recorded.value : RecordedShortcuts{};

    // Taken before the read, so a file that fails to decode is not read again until it changes.
    m_lastModified = modificationTime(m_userFile);

    const auto userFile = AtomicFile::read(m_userFile);
    ProfileSet effective = ProfileSet::presets();
    m_loadError.reset();
    if (!userFile) {
        m_loadError = userFileName + QStringLiteral(": ") + userFile.error();
    } else if (*userFile) {
        auto user = decodeJson<ProfileSet>(**userFile);
        if (user)
            effective = merge(user.value->profiles, user.value->system, ProfileSet::presets());
        else
            m_loadError = userFileName + QStringLiteral(": ") + describe(user.error);
    }
    m_current = applyRecorded(m_recorded, std::move(effective));
    return m_current != before;
}

bool ProfileStore::reloadIfChanged()
{
    const std::optional<qint64> modified = modificationTime(m_userFile);
    if (modified == m_lastModified)
        return false;
    return reload();
}

bool ProfileStore::saveRecorded(const ActionDefinition& definition, const QString& profileID)
{
    if (!m_current.profile(profileID))
        return false;

    // Start from the file as it is now, so an edit made since the last reload is kept. A file that exists
    // but cannot be used is moved aside below rather than replaced, so one typo never costs every shortcut.
    RecordedShortcuts updated = m_recorded;
    bool unusable = false;
    if (const auto onDisk = AtomicFile::read(m_recordedFile); !onDisk || *onDisk) {
        const auto decoded = onDisk ? decodeRecorded(**onDisk) : Decoded<RecordedShortcuts>{};
        if (decoded)
            updated = *decoded.value;
        else
            unusable = true;
    }
    place(updated[profileID], definition);

    const auto bytes = JsonWriter::write(encodeRecorded(updated), JsonWriter::Style::Pretty);
    if (!bytes) {
        qCWarning(lcProfileStore) << "Couldn't encode the recorded shortcuts.";
        return false;
    }
    if (unusable) {
        const auto aside = AtomicFile::moveAside(m_recordedFile, m_clock.now());
        if (!aside) {
            qCWarning(lcProfileStore) << "Not saving the shortcut:" << m_recordedFile
                                      << "can't be read and can't be moved aside:" << aside.error();
            return false;
        }
        qCWarning(lcProfileStore).noquote()
            << "Moved the unreadable" << m_recordedFile << "aside to" << *aside;
    }
    if (auto written = AtomicFile::write(m_recordedFile, *bytes, profileFileMode); !written) {
        qCWarning(lcProfileStore) << "Couldn't save the shortcut:" << written.error();
        return false;
    }
    reload();
    return true;
}

ProfileSet ProfileStore::merge(const QList<Profile>& profiles, const QList<ActionDefinition>& system,
                               const ProfileSet& over)
{
    ProfileSet result = over;
    result.platform.reset();
    for (const Profile& profile : profiles)
        place(result.profiles, profile);
    for (const ActionDefinition& action : system)
        place(result.system, action);
    return result;
}

ProfileSet ProfileStore::applyRecorded(const RecordedShortcuts& recorded, ProfileSet set)
{
    for (Profile& profile : set.profiles) {
        const auto found = recorded.constFind(profile.id);
        if (found == recorded.cend())
            continue;
        // Collected once, before filtering: two recorded definitions with the same new id are both kept.
        QSet<QString> known;
        for (const ActionDefinition& action : profile.actions)
            known.insert(action.id);
        for (const ActionDefinition& action : profile.more)
            known.insert(action.id);
        for (const ActionDefinition& definition : found.value())
            if (!known.contains(definition.id))
                profile.more.append(definition);
    }
    return set;
}

QString ProfileStore::describe(const DecodeError& error)
{
    switch (error.kind) {
    case DecodeError::Kind::KeyNotFound: {
        // The reader's path ends with the missing key; the text names the key and the path of its object.
        const qsizetype dot = error.path.lastIndexOf(u'.');
        const QString key = dot < 0 ? error.path : error.path.mid(dot + 1);
        const QString container = dot < 0 ? QString() : error.path.left(dot);
        return tr("missing \u201C%1\u201D at %2").arg(key, codingPathText(container));
    }
    case DecodeError::Kind::TypeMismatch:
    case DecodeError::Kind::ValueNotFound:
        return tr("%1 at %2").arg(error.message, codingPathText(error.path));
    case DecodeError::Kind::DataCorrupted:
        // A bad value (an unknown step kind) has a path too: name it, or the user can't find the typo.
        if (error.path.isEmpty())
            return tr("invalid JSON (%1)").arg(error.message);
        return tr("invalid JSON (%1 at %2)").arg(error.message, codingPathText(error.path));
    }
    return error.message;
}

QString ProfileStore::codingPathText(const QString& path)
{
    static const QRegularExpression index(QStringLiteral("\\[(\\d+)\\]"));
    QString text = path;
    text.replace(index, QStringLiteral(".\\1"));
    if (text.startsWith(u'.'))
        text.remove(0, 1);
    return text;
}
