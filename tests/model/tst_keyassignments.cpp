/*
 * Checks how assignments stored per profile turn into the actions shown on its slots. The tests
 * start from a small fixture profile, change a KeyAssignments through assign and reset, then look
 * at both the stored overrides and the resulting action list. An override that equals the
 * profile's default is not kept, which is why many checks expect an entry to vanish. The JSON rows
 * in json_data feed json, which expects either a failing path or a byte-exact rewrite.
 */
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "model/KeyAssignments.h"

#include <QTest>

namespace {

ActionDefinition action(const char* id)
{
    return ActionDefinition{
        .id = QString::fromLatin1(id), .title = QString::fromLatin1(id), .symbol = "star"};
}

// Defaults [A, B, C] and one further action M.
Profile figma()
{
    return Profile{.id = "figma",
                   .name = "Figma",
                   .symbol = "pencil",
                   .actions = {action("A"), action("B"), action("C")},
                   .more = {action("M")}};
}

QStringList shownIDs(const KeyAssignments& assignments, const Profile& profile)
{
    QStringList ids;
    for (const ActionDefinition& a : assignments.actions(profile))
        ids << a.id;
    return ids;
}

QByteArray wire(const KeyAssignments& assignments)
{
    // Dereferenced without a check, so the assignments passed in must be writable as JSON.
    return *JsonWriter::write(assignments.toJson(), JsonWriter::Style::Wire);
}

} // namespace

class TestKeyAssignments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void swapAndReset()
    {
        const Profile p = figma();
        KeyAssignments k;
        // C already sits on slot 2, so this is a swap: the displaced A takes slot 2 and two
        // overrides are stored.
        k.assign("C", 0, p);
        QCOMPARE(k.slots.at("figma"), (KeyAssignments::Overrides{{0, "C"}, {2, "A"}}));
        QCOMPARE(shownIDs(k, p), (QStringList{"C", "B", "A"}));
        QCOMPARE(wire(k), QByteArray(R"({"slots":{"figma":{"0":"C","2":"A"}}})"));
        QVERIFY(k.isCustomized(0, p) && !k.isCustomized(1, p) && k.isCustomized(2, p));

        // Undoing slot 0 brings A back there and sends C home to slot 2. With no override left,
        // the profile's whole entry goes too.
        k.reset(0, p);
        QVERIFY(!k.slots.contains("figma"));
        QCOMPARE(shownIDs(k, p), (QStringList{"A", "B", "C"}));
        QVERIFY(!k.isCustomized(p));
    }

    void moveFromMore()
    {
        const Profile p = figma();
        KeyAssignments k;
        k.assign("M", 1, p);
        QCOMPARE(k.slots.at("figma"), (KeyAssignments::Overrides{{1, "M"}}));
        QCOMPARE(shownIDs(k, p), (QStringList{"A", "M", "C"}));
        // M is already shown on slot 1, so the displaced C fills the slot that M leaves: A, M, C
        // becomes A, C, M.
        k.assign("M", 2, p);
        QCOMPARE(k.slots.at("figma"), (KeyAssignments::Overrides{{1, "C"}, {2, "M"}}));
        QCOMPARE(shownIDs(k, p), (QStringList{"A", "C", "M"}));
        // Putting B back on its own slot drops that override and keeps the other.
        k.assign("B", 1, p);
        QCOMPARE(k.slots.at("figma"), (KeyAssignments::Overrides{{2, "M"}}));
        k.reset(2, p);
        QVERIFY(k.slots.empty());
    }

    void assignmentsThatChangeNothing()
    {
        const Profile p = figma();
        KeyAssignments k;
        k.assign("B", 1, p);
        QVERIFY(k.slots.empty());
        // Slot 3 is one past the last default, -1 lies below the range, and X is in neither of the
        // profile's lists; the map must stay untouched by all three calls.
        k.assign("A", 3, p);
        k.assign("A", -1, p);
        k.assign("X", 0, p);
        QVERIFY(k.slots.empty());
        k.reset(p);
        k.reset(0, p);
        QVERIFY(k.slots.empty());

        // Without default actions there are no slots, so even slot 0 is out of range although M
        // exists.
        const Profile empty{.id = "empty", .name = "E", .symbol = "s", .more = {action("M")}};
        k.assign("M", 0, empty);
        QVERIFY(k.slots.empty());
        QVERIFY(k.actions(empty).isEmpty());
        QVERIFY(!k.isCustomized(0, empty));
    }

    void readOverridesThatBreakTheInvariants()
    {
        const Profile p = figma();
        auto decoded = decodeJson<KeyAssignments>(R"({"slots":{"figma":{"0":"X","7":"M"},"other":{}}})");
        QVERIFY2(decoded, qPrintable(decoded.error.text()));
        KeyAssignments k = *decoded.value;
        // An unknown action and a slot beyond the defaults are ignored.
        QCOMPARE(shownIDs(k, p), (QStringList{"A", "B", "C"}));
        QVERIFY(!k.isCustomized(0, p));
        // The profile-wide answer is true although neither stored override has a visible effect,
        // so it can't be worked out from the per-slot answers. An entry with an empty map counts
        // as not customized.
        QVERIFY(k.isCustomized(p));
        QVERIFY(!k.isCustomized(Profile{.id = "other", .name = "O", .symbol = "s"}));
        QVERIFY(!k.isCustomized(-1, p));
        // Assigning copes with them: the leftover slot is kept, the default is dropped.
        k.assign("C", 0, p);
        QCOMPARE(k.slots.at("figma"), (KeyAssignments::Overrides{{0, "C"}, {2, "A"}, {7, "M"}}));
        k.reset(p);
        QVERIFY(!k.slots.contains("figma"));
        QVERIFY(k.slots.contains("other"));
    }

    void json_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QByteArray(R"({"slots":{}})") << true << "";
        // Keys are written in text order, where "10" comes before "2"; the input needs that order
        // too, since the rewrite is compared byte for byte.
        QTest::newRow("numeric key order is the writer's")
            << QByteArray(R"({"slots":{"p":{"10":"a","2":"b"}}})") << true << "";
        QTest::newRow("missing slots") << QByteArray(R"({})") << false << "slots";
        QTest::newRow("null slots") << QByteArray(R"({"slots":null})") << false << "slots";
        QTest::newRow("slot name not a number")
            << QByteArray(R"({"slots":{"p":{"first":"a"}}})") << false << "slots.p.first";
        QTest::newRow("slot name with a fraction")
            << QByteArray(R"({"slots":{"p":{"1.5":"a"}}})") << false << "slots.p.1.5";
        // 99999999999 doesn't fit a 32-bit int, whose largest value is 2147483647, and has to fail
        // instead of wrapping to some other slot.
        QTest::newRow("slot name too large")
            << QByteArray(R"({"slots":{"p":{"99999999999":"a"}}})") << false << "slots.p.99999999999";
        QTest::newRow("action id not text")
            << QByteArray(R"({"slots":{"p":{"0":1}}})") << false << "slots.p.0";
    }

    void json()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, valid);
        QFETCH(QString, path);
        auto decoded = decodeJson<KeyAssignments>(input);
        QCOMPARE(bool(decoded), valid);
        if (!valid) {
            QCOMPARE(decoded.error.path, path);
            return;
        }
        QCOMPARE(wire(*decoded.value), input);
    }
};

QTEST_GUILESS_MAIN(TestKeyAssignments)
#include "tst_keyassignments.moc"
