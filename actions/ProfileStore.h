#pragma once

#include "base/Clock.h"
#include "base/JsonReader.h"
#include "model/ActionDefinition.h"
#include "model/Profile.h"
#include "model/ProfileSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The effective profile set of this computer: the built-in presets, with the user's "profiles.json" merged
// over them by id and the shortcuts recorded from the phone ("shortcuts.json") appended to each profile's
// more list. It knows nothing of phones: every reload only says whether the effective set changed, and the
// caller decides what to send. Main thread only; no file stays open between calls.
class ProfileStore {
    Q_DECLARE_TR_FUNCTIONS(ProfileStore)

public:
    // Profile identifier → the shortcuts recorded for it, in recorded order.
    using RecordedShortcuts = QMap<QString, QList<ActionDefinition>>;

    static inline const QString userFileName = QStringLiteral("profiles.json");
    static inline const QString presetsFileName = QStringLiteral("profiles.presets.json");
    static inline const QString recordedFileName = QStringLiteral("shortcuts.json");

    // Sets the three file locations inside directory and starts from the built-in set. Touches no file.
    explicit ProfileStore(const QString& directory, const Clock& clock);
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    const QString& userFile() const { return m_userFile; }
    const QString& presetsFile() const { return m_presetsFile; }
    const QString& recordedFile() const { return m_recordedFile; }

    const RecordedShortcuts& recorded() const { return m_recorded; }
    const ProfileSet& current() const { return m_current; }
    // The text of the last failure to load the user file; absent when it loaded or does not exist.
    const std::optional<QString>& loadError() const { return m_loadError; }
    // The user file's modification time as seen at the last reload; absent when it could not be read.
    std::optional<QDateTime> lastModified() const;

    // Writes the reference copy of the built-in set, creates an empty user file when none exists, then
    // reloads. Failures to write are ignored: the built-in set applies either way. Called once at start.
    void writePresets();
    // Reads both files and rebuilds the effective set. True when it differs from the one before the call.
    bool reload();
    // Reloads only when the user file's modification time differs from the one of the last reload.
    bool reloadIfChanged();
    // Stores definition among profileID's recorded shortcuts (replacing one with the same id in place, else
    // appending), writes "shortcuts.json" and reloads. False, with nothing changed, when the effective set
    // has no such profile or the file cannot be written.
    bool saveRecorded(const ActionDefinition& definition, const QString& profileID);

    // The steps of a reload, exposed for the callers that show or check them.
    static ProfileSet merge(const QList<Profile>& profiles, const QList<ActionDefinition>& system,
                            const ProfileSet& over);
    static ProfileSet applyRecorded(const RecordedShortcuts& recorded, ProfileSet set);
    static QString describe(const DecodeError& error);
    // "profiles[0].actions[1].steps[2]" → "profiles.0.actions.1.steps.2".
    static QString codingPathText(const QString& path);

private:
    QString m_userFile;
    QString m_presetsFile;
    QString m_recordedFile;
    RecordedShortcuts m_recorded;
    ProfileSet m_current;
    const Clock& m_clock; // names a recorded-shortcuts file kept aside
    std::optional<QString> m_loadError;
    // Nanoseconds since the epoch: a millisecond date would miss a second save within the same millisecond.
    std::optional<qint64> m_lastModified;
};
