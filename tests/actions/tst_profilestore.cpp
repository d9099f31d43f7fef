/*
 * Runs the store of shortcut profiles against real files in a temporary folder and checks both
 * what it holds and what it leaves on disk. A test fills the folder through DataFolder, builds a
 * store on it, and calls writePresets(), which writes the built-in files where needed and also
 * loads the user file and the recorded shortcuts. The tests then compare current(), recorded(),
 * loadError() and the raw bytes. Order matters: a file written after writePresets() is seen only
 * once reload(), reloadIfChanged() or saveRecorded() looks at the folder again. Expected values
 * are built from ProfileSet::presets(), so the built-in profiles can change without the tests
 * being rewritten.
 */
#include "actions/ProfileStore.h"
#include "base/Clock.h"
#include "base/JsonParser.h"
#include "base/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A data folder with the store's three files, written and read as the user would.
struct DataFolder {
    // The folder is removed when this is destroyed. Tests declare DataFolder before the store, so
    // the store goes first and never outlives its folder.
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Returns void because QVERIFY and QCOMPARE leave the function with a plain return when they
    // fail. That return ends only this helper: the test is marked as failed but its next line
    // still runs.
    void write(const QString& name, const QByteArray& bytes) const
    {
        // The file is closed when this goes out of scope, so the bytes are on disk before the
        // caller goes on. That is why setModified() has to come after write(): writing moves the
        // date again.
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // A missing file and an empty one both give an empty array. Where the difference counts, as in
    // refusesToSaveForAnUnknownProfile(), the test asks QFile::exists() instead.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Text that does not parse becomes a default JSONValue, so the caller's comparison deals with
    // it and no empty optional is dereferenced.
    JSONValue json(const QString& name) const { return JsonParser::parse(read(name)).value_or(JSONValue()); }

    // Sets the modification time exactly, so a test decides when the file "changed" without waiting.
    void setModified(const QString& name, qint64 seconds, long nanoseconds = 0) const
    {
        // utimensat() takes the access time first and the modification time second; both get the
        // same value here. The nanosecond part lets a test move the date by the smallest step
        // there is.
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), times, 0), 0);
    }

    // Hidden entries are listed too, so a leftover temporary file with a leading dot would make an
    // exact comparison fail. Sorting by name keeps the result independent of the order in which
    // the files were made.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// The id and title go into the JSON text without escaping, so they must not contain quotes or
// backslashes. Both are passed to one arg() call, which fills the places in a single pass: a "%2"
// inside an id would stay as it is.
QByteArray action(const QString& id, const QString& title = QStringLiteral("T"))
{
    return QStringLiteral(
               R"({"id":"%1","title":"%2","symbol":"star","steps":[{"kind":"keystroke","key":"k"}]})")
        .arg(id, title)
        .toUtf8();
}

// Here actions is the inside of the JSON array, without its brackets: several actions are joined
// by commas by the caller, and the default leaves "actions":[]. It is pasted unchecked, which lets
// a test put a broken action into an otherwise good profile.
QByteArray profile(const QString& id, const QString& name, const QByteArray& actions = {})
{
    return QStringLiteral(R"({"id":"%1","name":"%2","symbol":"star","actions":[%3]})")
        .arg(id, name, QString::fromUtf8(actions))
        .toUtf8();
}

// Both lists are written even when empty, because the file is rejected without its "system" key.
// For example, profileSet({}) gives {"version":1,"profiles":[],"system":[]}.
QByteArray profileSet(const QList<QByteArray>& profiles, const QList<QByteArray>& system = {})
{
    return "{\"version\":1,\"profiles\":[" + profiles.join(',') + "],\"system\":[" + system.join(',') + "]}";
}

// Built by parsing the same text that action() puts into files, so a definition saved through the
// store has the same shape as one read from disk.
ActionDefinition definition(const QString& id, const QString& title = QStringLiteral("T"))
{
    return ActionDefinition::fromJson(*JsonParser::parse(action(id, title)), QString());
}

// Keeps order and repeats, so comparing the result checks the place of each profile and not just
// its presence.
QStringList ids(const QList<Profile>& profiles)
{
    QStringList out;
    for (const Profile& p : profiles)
        out << p.id;
    return out;
}

// Repeats are kept here as well; appendsRecordedShortcuts() depends on seeing "rec.b" twice.
QStringList ids(const QList<ActionDefinition>& actions)
{
    QStringList out;
    for (const ActionDefinition& a : actions)
        out << a.id;
    return out;
}

// The pointer leads into the set that was passed in and is good only while that set stays alive
// and unchanged. Tests therefore call find() again after a reload or a save instead of keeping the
// old pointer. The result is null when no profile has the id.
const Profile* find(const ProfileSet& set, const QString& id)
{
    for (const Profile& p : set.profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

// What the store holds when the user file adds nothing: the built-in set, without its platform.
ProfileSet presetsAsMerged()
{
    ProfileSet set = ProfileSet::presets();
    // Merging with a usable user file drops the platform, while falling back to the built-in set
    // keeps it. The two outcomes can be told apart by this field alone, so tests choose between
    // this function and ProfileSet::presets() on purpose.
    set.platform.reset();
    return set;
}

// The built-in profile to which the tests attach recorded shortcuts. Several of them dereference
// find(..., dev) directly and so need the built-in set to contain this id;
// appendsRecordedShortcuts() checks that it does.
const QString dev = QStringLiteral("dev");

} // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot without that ending. The class has no fields: a test makes its own folder and
// store, so tests can run alone or in any order.
class TestProfileStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartInEmptyFolder()
    {
        DataFolder data;
        ProfileStore store(data.dir.path(), Clock::system());
        QVERIFY(data.entries().isEmpty()); // creating the store touches nothing
        // Nothing has been loaded yet, so this is the plain built-in set with its platform. After
        // writePresets() the comparison is with presetsAsMerged() instead.
        QCOMPARE(store.current(), ProfileSet::presets());

        store.writePresets();
        // The exact list also shows that no shortcuts file is made at the start; that one first
        // appears with a successful saveRecorded().
        QCOMPARE(data.entries(), QStringList({ProfileStore::userFileName, ProfileStore::presetsFileName}));
        // Pretty-printed with sorted keys, byte for byte what the one writer makes.
        QCOMPARE(data.read(ProfileStore::presetsFileName),
                 *JsonWriter::write(ProfileSet::presets().toJson(), JsonWriter::Style::Pretty));
        QCOMPARE(data.read(ProfileStore::userFileName),
                 *JsonWriter::write(*JsonParser::parse(R"({"profiles":[],"system":[],"version":1})"),
                                    JsonWriter::Style::Pretty));
        QCOMPARE(store.current(), presetsAsMerged());
        QVERIFY(!store.current().platform);
        QVERIFY(!store.loadError());
        // There is a date because the user file was just created. userFileAppearingIsReloaded()
        // covers the other case, where no file means no date.
        QVERIFY(store.lastModified());
        QVERIFY(store.recorded().isEmpty());
    }

    // The two files are treated in opposite ways: the user's text survives even when it cannot be
    // parsed, while the presets file belongs to the store and is overwritten.
    void startKeepsTheUserFile()
    {
        DataFolder data;
        data.write(ProfileStore::userFileName, "{ typo");
        data.write(ProfileStore::presetsFileName, "stale");
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        QCOMPARE(data.read(ProfileStore::userFileName), QByteArray("{ typo"));
        QCOMPARE(data.json(ProfileStore::presetsFileName), ProfileSet::presets().toJson());
        QVERIFY(store.loadError());
        // With a load error nothing is merged, so the platform is still there and
        // presetsAsMerged() would not match.
        QCOMPARE(store.current(), ProfileSet::presets());
    }

    // The presets file is replaced only when this version would write other bytes or its mode is off: an
    // unchanged one stays the very same file.
    void unchangedPresetsFileIsLeftAlone()
    {
        DataFolder data;
        // The store is a temporary that is gone at the end of the statement. Each such line is
        // thus a new start that has to judge the file from disk and cannot rely on anything
        // remembered.
        ProfileStore(data.dir.path(), Clock::system()).writePresets();
        const QString path = data.dir.filePath(ProfileStore::presetsFileName);
        const auto status = [&] {
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            return st;
        };
        // The inode number identifies the file itself. Comparing contents would prove nothing
        // here, since a replaced file would hold the same bytes.
        const ino_t first = status().st_ino;
        ProfileStore(data.dir.path(), Clock::system()).writePresets();
        QCOMPARE(status().st_ino, first);

        // Changing the mode alters neither the contents nor the inode, so a new inode afterwards
        // can only come from writePresets() putting a new file in place.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        ProfileStore(data.dir.path(), Clock::system()).writePresets();
        QVERIFY(status().st_ino != first);
        // The mask removes the file type from st_mode and leaves the permission bits: a regular
        // file with mode 0100600 gives 0600.
        QCOMPARE(status().st_mode & 07777, mode_t(0600));
    }

    void mergesUserProfiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("profileIDs");
        QTest::addColumn<QStringList>("names"); // "id=name" of the profiles the row checks
        QTest::addColumn<QStringList>("systemIDs");

        const ProfileSet& presets = ProfileSet::presets();
        const QStringList builtIn = ids(presets.profiles);
        const QStringList builtInSystem = ids(presets.system);
        // The rows below use builtIn[1] and builtInSystem[0]; these checks leave the function
        // before an index can be out of range.
        QVERIFY(builtIn.size() >= 2);
        QVERIFY(!builtInSystem.isEmpty());
        // The second profile is used because a replacement wrongly moved to the front would change
        // the order of ids. With the first one, that mistake would go unnoticed.
        const QString second = builtIn[1];

        // "Empty" means a valid set with two empty lists. A file of zero bytes would not be a set
        // at all.
        QTest::newRow("empty file") << profileSet({}) << builtIn << QStringList() << builtInSystem;
        QTest::newRow("built-in id replaced in place")
            << profileSet({profile(second, QStringLiteral("Mine"))}) << builtIn
            << QStringList{second + QStringLiteral("=Mine")} << builtInSystem;
        QTest::newRow("new ids appended in file order")
            << profileSet({profile(QStringLiteral("zeta"), QStringLiteral("Z")),
                           profile(QStringLiteral("alpha"), QStringLiteral("A"))})
            << builtIn + QStringList{QStringLiteral("zeta"), QStringLiteral("alpha")}
            << QStringList{QStringLiteral("zeta=Z"), QStringLiteral("alpha=A")} << builtInSystem;
        // With a, b, a in the file, the expected order is a, b: the third entry takes over the
        // first one's place and brings its own name, "second".
        QTest::newRow("repeated new id: the later one, at the first one's place")
            << profileSet({profile(QStringLiteral("a"), QStringLiteral("first")),
                           profile(QStringLiteral("b"), QStringLiteral("B")),
                           profile(QStringLiteral("a"), QStringLiteral("second"))})
            << builtIn + QStringList{QStringLiteral("a"), QStringLiteral("b")}
            << QStringList{QStringLiteral("a=second"), QStringLiteral("b=B")} << builtInSystem;
        QTest::newRow("repeated built-in id: the later one wins")
            << profileSet({profile(second, QStringLiteral("one")), profile(second, QStringLiteral("two"))})
            << builtIn << QStringList{second + QStringLiteral("=two")} << builtInSystem;
        // The new "user.x" stands before the built-in id in the file, yet it is expected last:
        // built-in actions keep their places and new ones follow. Its repeat adds no second entry.
        QTest::newRow("system actions replaced in place and appended")
            << profileSet({},
                          {action(QStringLiteral("user.x")), action(builtInSystem[0], QStringLiteral("Mine")),
                           action(QStringLiteral("user.x"))})
            << builtIn << QStringList() << builtInSystem + QStringList{QStringLiteral("user.x")};
        // Written by hand because profileSet() can produce neither another version nor a platform.
        QTest::newRow("version and platform of the file are ignored")
            << QByteArray(R"({"version":99,"platform":"windows","profiles":[],"system":[]})") << builtIn
            << QStringList() << builtInSystem;
    }

    void mergesUserProfiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, profileIDs);
        QFETCH(QStringList, names);
        QFETCH(QStringList, systemIDs);

        DataFolder data;
        data.write(ProfileStore::userFileName, file);
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();

        // The message argument may be evaluated even when the check passes, and loadError() is
        // empty then; value_or() avoids dereferencing it.
        QVERIFY2(!store.loadError(), qPrintable(store.loadError().value_or(QString())));
        const ProfileSet& current = store.current();
        QCOMPARE(ids(current.profiles), profileIDs);
        QCOMPARE(ids(current.system), systemIDs);
        QCOMPARE(current.version, ProfileSet::presets().version);
        QVERIFY(!current.platform);
        for (const QString& check : names) {
            // "zeta=Z" splits into the id "zeta" and the name "Z", so neither part may contain an
            // equals sign.
            const QStringList parts = check.split(u'=');
            const Profile* p = find(current, parts[0]);
            QVERIFY(p);
            QCOMPARE(p->name, parts[1]);
        }
        // The columns carry only ids, so the title of the replaced system action needs its own
        // check. The row it belongs to is recognised by its last id, "user.x", which no other row
        // expects.
        if (!systemIDs.isEmpty() && systemIDs.last() == QLatin1String("user.x"))
            QCOMPARE(current.system[0].title, QStringLiteral("Mine"));
    }

    // Only the beginning and end of a message are fixed where its middle is the parser's own
    // wording. An empty suffix means that the prefix is the whole message.
    void reportsUnusableUserFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");

        // The first place takes the missing key and the second the path of the object that lacks
        // it, not the path of the key itself.
        const QString key = QStringLiteral("profiles.json: missing \u201C%1\u201D at %2");
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1,")
                                  << QStringLiteral("profiles.json: invalid JSON (") << QStringLiteral(")");
        // The fault is at the top level, where the path is empty, so the message ends directly
        // after " at ".
        QTest::newRow("not an object")
            << QByteArray("[]") << QStringLiteral("profiles.json: ") << QStringLiteral(" at ");
        QTest::newRow("top-level key missing") << QByteArray(R"({"version":1,"profiles":[]})")
                                               << key.arg(QStringLiteral("system"), QString()) << QString();
        // The second action lacks both "title" and "steps", and "title" is the one expected in the
        // message. Indices count from zero, hence profiles.0.actions.1.
        QTest::newRow("nested key missing")
            << profileSet({profile(QStringLiteral("p"), QStringLiteral("P"),
                                   action(QStringLiteral("a")) + R"(,{"id":"b","symbol":"s"})")})
            << key.arg(QStringLiteral("title"), QStringLiteral("profiles.0.actions.1")) << QString();
        // The path leads to the exact value: profile 0, action 0, step 1, key "value", where 7
        // stands instead of a string. The "delay" step before it moves the fault to index 1, so an
        // index that is always 0 would be noticed.
        QTest::newRow("wrong type deep in a step")
            << profileSet({profile(
                   QStringLiteral("p"), QStringLiteral("P"),
                   R"({"id":"a","title":"T","symbol":"s","steps":[{"kind":"delay"},{"kind":"url","value":7}]})")})
            << QStringLiteral("profiles.json: ") << QStringLiteral(" at profiles.0.actions.0.steps.1.value");
        QTest::newRow("required value null")
            << QByteArray(
                   R"({"version":1,"profiles":[{"id":"p","name":null,"symbol":"s","actions":[]}],"system":[]})")
            << QStringLiteral("profiles.json: ") << QStringLiteral(" at profiles.0.name");
        // The syntax is fine here, but an unknown kind is still reported as invalid JSON, with the
        // path inside the parentheses.
        QTest::newRow("unknown step kind names where")
            << profileSet({profile(QStringLiteral("p"), QStringLiteral("P"),
                                   R"({"id":"a","title":"T","symbol":"s","steps":[{"kind":"type"}]})")})
            << QStringLiteral("profiles.json: invalid JSON (")
            << QStringLiteral(" at profiles.0.actions.0.steps.0.kind)");
    }

    void reportsUnusableUserFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);

        DataFolder data;
        data.write(ProfileStore::userFileName, file);
        // A good shortcuts file next to the bad user file shows that an error in one does not stop
        // the other from being loaded.
        data.write(ProfileStore::recordedFileName,
                   "{\"" + dev.toUtf8() + "\":[" + action(QStringLiteral("rec.1")) + "]}");
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();

        QVERIFY(store.loadError());
        const QString error = *store.loadError();
        QVERIFY2(error.startsWith(prefix), qPrintable(error));
        QVERIFY2(error.endsWith(suffix), qPrintable(error));
        if (suffix.isEmpty())
            QCOMPARE(error, prefix);
        // The bridge keeps working on the built-in profiles (with their own version and platform) and the
        // recorded shortcuts.
        QCOMPARE(store.current(), ProfileStore::applyRecorded(store.recorded(), ProfileSet::presets()));
        // Recorded shortcuts are appended to the profile's "more" list, so the one from the file
        // has to be its last entry.
        QCOMPARE(ids(find(store.current(), dev)->more).last(), QStringLiteral("rec.1"));
        QCOMPARE(data.read(ProfileStore::userFileName), file); // never rewritten
    }

    void reportsUnreadableUserFile()
    {
        DataFolder data;
        // A directory in the file's place cannot be read as a file by anyone. Taking away the read
        // permission would not do, because root could still read it.
        QVERIFY(QDir(data.dir.path()).mkdir(ProfileStore::userFileName));
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        QCOMPARE(store.loadError(),
                 QStringLiteral("profiles.json: The file couldn't be read (Is a directory)."));
        QCOMPARE(store.current(), ProfileSet::presets());
    }

    void codingPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("top level") << QString() << QString();
        QTest::newRow("key") << QStringLiteral("system") << QStringLiteral("system");
        QTest::newRow("indices") << QStringLiteral("profiles[0].actions[1].steps[2]")
                                 << QStringLiteral("profiles.0.actions.1.steps.2");
        // Only the brackets are rewritten. Dots that belong to the map key stay as they are, so
        // "App[10].kind" becomes "App.10.kind" and the key is not marked off from the path around
        // it.
        QTest::newRow("map key with dots") << QStringLiteral("system[3].variants.com.example.App[10].kind")
                                           << QStringLiteral("system.3.variants.com.example.App.10.kind");
    }

    void codingPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QCOMPARE(ProfileStore::codingPathText(path), text);
    }

    void reloadsOnlyWhenTheUserFileChanges_data()
    {
        // Each row: what happens to profiles.json after the first load, then what reloadIfChanged answers
        // and whether the change in content is then visible.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("hasMine");

        QTest::newRow("untouched") << QStringLiteral("none") << false << true;
        // The date moves but the answer is still false: reloadIfChanged() does not return true for
        // a new date alone.
        QTest::newRow("touched, same content") << QStringLiteral("touch") << false << true;
        // The date decides whether the file is read at all, so the old profile stays visible
        // although it is no longer in the file.
        QTest::newRow("new content, same date: not read")
            << QStringLiteral("rewrite-same-date") << false << true;
        QTest::newRow("new content, new date") << QStringLiteral("rewrite") << true << false;
        // Dates have to be compared at full resolution; rounding to milliseconds would make this
        // row look untouched.
        QTest::newRow("one nanosecond later") << QStringLiteral("rewrite-1ns") << true << false;
        QTest::newRow("deleted") << QStringLiteral("delete") << true << false;
    }

    void reloadsOnlyWhenTheUserFileChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, changed);
        QFETCH(bool, hasMine);

        DataFolder data;
        const QByteArray mine = profileSet({profile(QStringLiteral("mine"), QStringLiteral("Mine"))});
        data.write(ProfileStore::userFileName, mine);
        // Fixed before the first load, so that the store remembers exactly this date and the
        // branches below can match it or miss it.
        data.setModified(ProfileStore::userFileName, 1'700'000'000);
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        QVERIFY(find(store.current(), QStringLiteral("mine")));

        if (change == QLatin1String("touch")) {
            data.setModified(ProfileStore::userFileName, 1'700'000'100);
        } else if (change == QLatin1String("rewrite-same-date")) {
            data.write(ProfileStore::userFileName, profileSet({}));
            // The write above has just set the date to now; only putting the old one back makes
            // the file look unchanged.
            data.setModified(ProfileStore::userFileName, 1'700'000'000);
        } else if (change == QLatin1String("rewrite")) {
            data.write(ProfileStore::userFileName, profileSet({}));
            data.setModified(ProfileStore::userFileName, 1'700'000'100);
        } else if (change == QLatin1String("rewrite-1ns")) {
            data.write(ProfileStore::userFileName, profileSet({}));
            data.setModified(ProfileStore::userFileName, 1'700'000'000, 1);
        } else if (change == QLatin1String("delete")) {
            QVERIFY(QFile::remove(data.path(ProfileStore::userFileName)));
        }

        QCOMPARE(store.reloadIfChanged(), changed);
        QCOMPARE(find(store.current(), QStringLiteral("mine")) != nullptr, hasMine);
        QVERIFY(!store.loadError());
        QCOMPARE(store.reloadIfChanged(), false); // the date seen is remembered
        if (change == QLatin1String("delete")) {
            QVERIFY(!store.lastModified());
            QCOMPARE(store.current(), ProfileSet::presets()); // the built-in set as it is, platform included
        }
    }

    // A failed load remembers the file's date just as a good one does, so a broken file is not
    // parsed again on each check.
    void malformedFileIsNotReadAgainUntilItChanges()
    {
        DataFolder data;
        data.write(ProfileStore::userFileName, "not json");
        data.setModified(ProfileStore::userFileName, 1'700'000'000);
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        QVERIFY(store.loadError());

        // Mended, but the date was kept: nothing is read, the error stays.
        data.write(ProfileStore::userFileName,
                   profileSet({profile(QStringLiteral("mine"), QStringLiteral("M"))}));
        data.setModified(ProfileStore::userFileName, 1'700'000'000);
        QVERIFY(!store.reloadIfChanged());
        QVERIFY(store.loadError());

        // Nothing but the date changes here. The mended text was already in place, and one second
        // is enough to have it read.
        data.setModified(ProfileStore::userFileName, 1'700'000'001);
        QVERIFY(store.reloadIfChanged());
        QVERIFY(!store.loadError());
        QVERIFY(find(store.current(), QStringLiteral("mine")));
    }

    void userFileAppearingIsReloaded()
    {
        DataFolder data;
        ProfileStore store(data.dir.path(), Clock::system());
        // Uses reload() and not writePresets(), which would create the user file and leave nothing
        // to appear later.
        QVERIFY(!store.reload());
        QVERIFY(!store.lastModified());
        QVERIFY(!store.reloadIfChanged()); // both absent

        data.write(ProfileStore::userFileName,
                   profileSet({profile(QStringLiteral("mine"), QStringLiteral("M"))}));
        // Going from no date to some date counts as a change, so the file's time does not need to
        // be set.
        QVERIFY(store.reloadIfChanged());
        QVERIFY(find(store.current(), QStringLiteral("mine")));
    }

    void appendsRecordedShortcuts()
    {
        const ProfileSet& presets = ProfileSet::presets();
        const Profile* devPreset = find(presets, dev);
        QVERIFY(devPreset);
        QVERIFY(!devPreset->actions.isEmpty());
        // An id that the profile already has among its built-in actions. The recorded entry with
        // the same id must not show up beside it.
        const QString taken = devPreset->actions.first().id;

        DataFolder data;
        data.write(ProfileStore::recordedFileName,
                   "{\"dev\":[" + action(taken, QStringLiteral("dup")) + "," +
                       action(QStringLiteral("rec.b")) + "," + action(QStringLiteral("rec.c")) + "," +
                       action(QStringLiteral("rec.b"), QStringLiteral("again")) + "],\"nowhere\":[" +
                       action(QStringLiteral("rec.x")) + "]}");
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();

        QCOMPARE(store.recorded().size(), 2); // the unknown profile's list is kept, only not shown
        const Profile* devNow = find(store.current(), dev);
        QCOMPARE(devNow->actions, devPreset->actions);
        // The entry with the taken id is left out, while "rec.b" appears twice: recorded entries
        // are checked against the built-in ones but not against each other.
        QCOMPARE(ids(devNow->more),
                 ids(devPreset->more) + QStringList({QStringLiteral("rec.b"), QStringLiteral("rec.c"),
                                                     QStringLiteral("rec.b")}));
        for (const Profile& p : store.current().profiles)
            if (p.id != dev)
                QCOMPARE(p, *find(presets, p.id));
    }

    // The rows range from broken syntax to valid JSON of the wrong shape; the third row's
    // definition has an id but no title, symbol or steps.
    void unusableShortcutsFileMeansNoneRecorded_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not JSON") << QByteArray("{");
        QTest::newRow("not a map") << QByteArray("[]");
        QTest::newRow("one bad definition") << QByteArray(R"({"dev":[{"id":"x"}]})");
        QTest::newRow("list not an array") << QByteArray(R"({"dev":{}})");
    }

    void unusableShortcutsFileMeansNoneRecorded()
    {
        QFETCH(QByteArray, file);
        DataFolder data;
        data.write(ProfileStore::recordedFileName, file);
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        QVERIFY(store.recorded().isEmpty());
        // Unlike a bad user file, a bad shortcuts file is not reported through loadError(), and
        // the merge goes ahead without it.
        QVERIFY(!store.loadError());
        QCOMPARE(store.current(), presetsAsMerged());
    }

    void savesRecordedShortcuts()
    {
        DataFolder data;
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        const QStringList moreBefore = ids(find(store.current(), dev)->more);

        QVERIFY(store.saveRecorded(definition(QStringLiteral("custom.dev.1"), QStringLiteral("one")), dev));
        QVERIFY(store.saveRecorded(definition(QStringLiteral("custom.dev.2"), QStringLiteral("two")), dev));
        // Same id as the first save, so two entries must remain, with the new title in the first
        // place.
        QVERIFY(store.saveRecorded(definition(QStringLiteral("custom.dev.1"), QStringLiteral("uno")), dev));

        // Replaced in place, in the file and in the effective set.
        const QByteArray file = data.read(ProfileStore::recordedFileName);
        const JSONValue saved = *JsonParser::parse(file);
        // Parsing the file and writing it again gives the same bytes, which shows that it is in
        // the writer's pretty form.
        QCOMPARE(file, *JsonWriter::write(saved, JsonWriter::Style::Pretty));
        const JSONValue::Array& list = *saved[dev]->array();
        QCOMPARE(list.size(), 2);
        QCOMPARE(*list[0][QStringLiteral("title")]->string(), QStringLiteral("uno"));
        QCOMPARE(*list[1][QStringLiteral("id")]->string(), QStringLiteral("custom.dev.2"));
        QCOMPARE(store.recorded().value(dev).size(), 2);
        const Profile* devNow = find(store.current(), dev);
        QCOMPARE(ids(devNow->more),
                 moreBefore + QStringList({QStringLiteral("custom.dev.1"), QStringLiteral("custom.dev.2")}));
        // The built-in entries fill the places below moreBefore.size(), so this index is the first
        // recorded one.
        QCOMPARE(devNow->more[moreBefore.size()].title, QStringLiteral("uno"));

        // A second store reading the same folder sees the same set.
        ProfileStore again(data.dir.path(), Clock::system());
        // Needed before comparing: until its first load the second store holds just the built-in
        // set.
        again.writePresets();
        QCOMPARE(again.current(), store.current());
    }

    void refusesToSaveForAnUnknownProfile()
    {
        DataFolder data;
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        // A copy, not a reference. A reference into the store would be compared with itself below
        // and could never differ.
        const ProfileSet before = store.current();
        QVERIFY(!store.saveRecorded(definition(QStringLiteral("x")), QStringLiteral("no-such-profile")));
        QVERIFY(!QFile::exists(data.path(ProfileStore::recordedFileName)));
        QCOMPARE(store.current(), before);
    }

    void failedSaveChangesNothing()
    {
        DataFolder data;
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        // One successful save first, so that there is a file and a recorded list which the failed
        // save could damage.
        QVERIFY(store.saveRecorded(definition(QStringLiteral("custom.dev.1")), dev));
        const QByteArray fileBefore = data.read(ProfileStore::recordedFileName);
        const ProfileSet before = store.current();
        const auto recordedBefore = store.recorded();

        // A lone surrogate cannot be written as UTF-8: the encoding fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("encode")));
        ActionDefinition unwritable = definition(QStringLiteral("custom.dev.2"));
        // Set on the finished definition because definition() passes its title through UTF-8 text,
        // where a lone surrogate would not survive.
        unwritable.title = QString(QChar(0xD800));
        QVERIFY(!store.saveRecorded(unwritable, dev));
        QCOMPARE(data.read(ProfileStore::recordedFileName), fileBefore);
        QCOMPARE(store.current(), before);
        QCOMPARE(store.recorded(), recordedBefore);
    }

    // One row is broken syntax, the other valid JSON with keys missing. Both leave the store
    // without a usable list, and both must be kept for the user.
    void unreadableShortcutsFileIsMovedAsideBeforeSaving_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("typo") << QByteArray("{\"dev\": [ {\"id\": \"a\", }]}");
        QTest::newRow("one bad definition") << QByteArray(R"({"dev":[{"id":"x","title":"X"}]})");
    }

    void unreadableShortcutsFileIsMovedAsideBeforeSaving()
    {
        QFETCH(QByteArray, file);
        DataFolder data;
        data.write(ProfileStore::recordedFileName, file);
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        QVERIFY(store.recorded().isEmpty());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("aside")));
        QVERIFY(store.saveRecorded(definition(QStringLiteral("custom.dev.1")), dev));

        // Only the beginning of the new name is fixed, so the file is found by a pattern. The size
        // check below must come before first(), which needs an entry.
        const QStringList aside =
            QDir(data.dir.path())
                .entryList({ProfileStore::recordedFileName + QStringLiteral(".unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(data.read(aside.first()), file); // the user's text, untouched
        QCOMPARE(ids(store.recorded().value(dev)), QStringList{QStringLiteral("custom.dev.1")});
    }

    void saveKeepsShortcutsEditedSinceTheLastReload()
    {
        DataFolder data;
        data.write(ProfileStore::recordedFileName, "{ broken");
        ProfileStore store(data.dir.path(), Clock::system());
        store.writePresets();
        QVERIFY(store.recorded().isEmpty());

        // The user mends the file; nothing watches it, so the store has not seen it yet.
        data.write(ProfileStore::recordedFileName, "{\"dev\":[" + action(QStringLiteral("hand.made")) + "]}");
        // saveRecorded() has to read the file again before adding to it. Writing from the empty
        // list in memory would wipe out "hand.made".
        QVERIFY(store.saveRecorded(definition(QStringLiteral("custom.dev.1")), dev));
        QCOMPARE(ids(store.recorded().value(dev)),
                 (QStringList{QStringLiteral("hand.made"), QStringLiteral("custom.dev.1")}));
        // The file could be read again by the time of the save, so there was no reason to move it
        // aside.
        QCOMPARE(data.entries().filter(QStringLiteral("unreadable")), QStringList());
    }
};

// Runs the class with a core application only, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
