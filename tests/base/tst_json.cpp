/*
 * Drives JSON text through parser, value and writer and back, and checks the typed reader and the
 * text codecs for Base64, dates, UUIDs and UTF-8. Data goes in as bytes, becomes a JSONValue, and
 * is compared as text again or read out through accessors that answer nothing or throw. Where a
 * codec is written by hand, Qt's own JSON, Base64 and date code serves as the second opinion. The
 * slots share no state, so they can run alone or in another order.
 */
#include "base/JSONValue.h"
#include "base/JsonParser.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"
#include "base/Utf8.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test:
// it fills the table for the slot named by the rest, which then runs once per row, so the two
// names must be changed together.
class TestJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void rejectsMalformed_data();
    void rejectsMalformed();
    void prettyForm();
    void wireStyleEscapesSlashes();
    void nonFiniteFailsWriting();
    void equalityAndHash();
    void accessors();
    void checkedReader();
    void base64AndDates();
    void datesReadOnlyWhatIsWrittenBack_data();
    void datesReadOnlyWhatIsWrittenBack();
    void datesOfTheWrittenFormReadAsAnyOther_data();
    void datesOfTheWrittenFormReadAsAnyOther();
    void codecsAgreeWithTheLibrary();
    void textsSurviveAtEveryPlaceInARun();
};

// Text in, compact text out: the number rules and the integer-literal mend.
void TestJson::roundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("compact");
    QTest::newRow("sorted, slash kept") << QByteArray(R"({"b": [1, 2.5, true, null], "a": "x/y"})")
                                        << QByteArray(R"({"a":"x/y","b":[1,2.5,true,null]})");
    // A double with a whole value prints as plain digits while it is small, but 1e15 already
    // prints with an exponent. The same amount typed as 1000000000000000 keeps its digits, so a
    // value has to remember that it came from an integer literal.
    QTest::newRow("1e3 is 1000") << QByteArray("1e3") << QByteArray("1000");
    QTest::newRow("1e15 float") << QByteArray("1e15") << QByteArray("1e+15");
    QTest::newRow("999999999999999") << QByteArray("999999999999999") << QByteArray("999999999999999");
    QTest::newRow("integral 10^15 literal")
        << QByteArray("1000000000000000") << QByteArray("1000000000000000");
    // This is 2^53 + 1, which no double can hold: a trip through double would give back
    // 9007199254740992.
    QTest::newRow("above 2^53") << QByteArray("9007199254740993") << QByteArray("9007199254740993");
    // The digits without the sign are one more than the largest int64, so reading them as a
    // positive int64 first and negating afterwards would overflow.
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << QByteArray("-9223372036854775808");
    QTest::newRow("3.0") << QByteArray("3.0") << QByteArray("3");
    // The sign of zero is dropped in writing, in step with 0.0 and -0.0 being equal values.
    QTest::newRow("-0.0") << QByteArray("-0.0") << QByteArray("0");
    QTest::newRow("2.5") << QByteArray("2.5") << QByteArray("2.5");
    QTest::newRow("0.1") << QByteArray("0.1") << QByteArray("0.1");
    // Too small for a double is rounded to zero and accepted, while too large (1e400, among the
    // malformed rows) is refused, as it has no finite value near it.
    QTest::newRow("underflow reads as 0") << QByteArray("1.5e-400") << QByteArray("0");
    QTest::newRow("empty object") << QByteArray("{ }") << QByteArray("{}");
    QTest::newRow("empty array") << QByteArray("[ ]") << QByteArray("[]");
    QTest::newRow("escapes") << QByteArray(R"(["\u00e9\n\"\\\t\u0001", "\ud83d\ude00"])")
                             << QByteArray("[\"\xc3\xa9\\n\\\"\\\\\\t\\u0001\",\"\xf0\x9f\x98\x80\"]");
    QTest::newRow("raw utf-8") << QByteArray("\"na\xc3\xafve\"") << QByteArray("\"na\xc3\xafve\"");
    // A repeated key is no error; the later value replaces the earlier one.
    QTest::newRow("duplicate: last wins") << QByteArray(R"({"a":1,"a":2})") << QByteArray(R"({"a":2})");
}

void TestJson::roundTrip()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, compact);
    QString error;
    auto value = JsonParser::parse(input, &error);
    // Must come before the value is dereferenced: a failed parse ends the row here with the
    // parser's message.
    QVERIFY2(value, qPrintable(error));
    QCOMPARE(JsonWriter::text(*value).toUtf8(), compact);
}

void TestJson::rejectsMalformed_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("trailing") << QByteArray("{} x");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("bare dot") << QByteArray("1.");
    // The grammar allows this number, but its value is beyond the largest double, about 1.8e308.
    QTest::newRow("huge number") << QByteArray("1e400");
    QTest::newRow("invalid utf-8") << QByteArray("\"\xff\"");
    // c0 af spells the slash (0x2f) in two bytes where one is enough. UTF-8 forbids such longer
    // spellings, since one character would then have several forms.
    QTest::newRow("overlong utf-8") << QByteArray("\"\xc0\xaf\"");
    // These three bytes would decode to U+D800, half of a surrogate pair, which is no character by
    // itself. The next row brings in the same half through an escape, a separate way into the
    // parser.
    QTest::newRow("encoded surrogate") << QByteArray("\"\xed\xa0\x80\"");
    QTest::newRow("lone surrogate escape") << QByteArray(R"("\ud800")");
    QTest::newRow("raw control") << QByteArray("\"a\nb\"");
    QTest::newRow("single quotes") << QByteArray("{'a':1}");
    QTest::newRow("NaN") << QByteArray("NaN");
    // The brackets balance, so depth is the sole reason to refuse. Exactly maxDepth must still
    // parse, which prettyForm checks.
    QTest::newRow("too deep") << QByteArray(JsonParser::maxDepth + 1, '[') +
                                     QByteArray(JsonParser::maxDepth + 1, ']');
    // Without a limit checked on the way down, a recursive parser could use up its stack here
    // before it noticed that the closing brackets are absent.
    QTest::newRow("hostile depth") << QByteArray(200000, '[');
}

void TestJson::rejectsMalformed()
{
    QFETCH(QByteArray, input);
    QString error;
    QVERIFY(!JsonParser::parse(input, &error));
    // A refusal has to come with a reason; the wording is left open.
    QVERIFY(!error.isEmpty());
}

void TestJson::prettyForm()
{
    auto value = JsonParser::parse(R"({"a":1,"b":{"c":[true,{}],"d":[]}})");
    QVERIFY(value);
    // Two spaces per level and a space on both sides of the colon, while empty containers stay
    // closed on one line. The text is compared whole, so a changed space or line break fails here.
    QCOMPARE(JsonWriter::text(*value, JsonWriter::Style::Pretty),
             QStringLiteral("{\n  \"a\" : 1,\n  \"b\" : {\n    \"c\" : [\n      true,\n      {}\n    ],\n"
                            "    \"d\" : []\n  }\n}"));
    QCOMPARE(JsonWriter::text(*JsonParser::parse(R"({"a":1})"), JsonWriter::Style::Pretty),
             QStringLiteral("{\n  \"a\" : 1\n}"));
    // The limit is inclusive: this many levels are accepted and one more is refused.
    auto deepest = QByteArray(JsonParser::maxDepth, '[') + QByteArray(JsonParser::maxDepth, ']');
    QVERIFY(JsonParser::parse(deepest));
}

void TestJson::wireStyleEscapesSlashes()
{
    // The slash stands in both the key and the value, because keys and values must be escaped
    // alike. Both styles denote the same text; just the bytes differ.
    JSONValue::Object o{{QStringLiteral("a/b"), JSONValue(QStringLiteral("x/y"))}};
    QCOMPARE(*JsonWriter::write(JSONValue(o), JsonWriter::Style::Wire), QByteArray(R"({"a\/b":"x\/y"})"));
    QCOMPARE(*JsonWriter::write(JSONValue(o), JsonWriter::Style::Compact), QByteArray(R"({"a/b":"x/y"})"));
}

void TestJson::nonFiniteFailsWriting()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN sits two levels down, so the failure has to travel up through object and array. The
    // whole text is lost rather than written with a gap or a null in its place.
    JSONValue::Array nested{JSONValue(1),
                            JSONValue(JSONValue::Object{{QStringLiteral("x"), JSONValue(nan)}})};
    QCOMPARE(JsonWriter::text(JSONValue(nested)), QString());
    QCOMPARE(JsonWriter::text(JSONValue(nested), JsonWriter::Style::Pretty), QString());
    QCOMPARE(JsonWriter::text(JSONValue(std::numeric_limits<double>::infinity())), QString());
    // write() reports the failure as an empty result, where text() gives an empty string.
    QVERIFY(!JsonWriter::write(JSONValue(nan), JsonWriter::Style::Wire));
    // A lone surrogate built in code cannot be written as UTF-8.
    QCOMPARE(JsonWriter::text(JSONValue(QString(QChar(0xD800)))), QString());
}

void TestJson::equalityAndHash()
{
    auto ab = *JsonParser::parse(R"({"a":1,"b":2})");
    auto ba = *JsonParser::parse(R"({"b":2,"a":1})");
    // The order in which keys arrive does not count, in equality or in the hash; the order of
    // array elements does.
    QCOMPARE(ab, ba);
    QCOMPARE(qHash(ab), qHash(ba));
    QVERIFY(*JsonParser::parse("[1,2]") != *JsonParser::parse("[2,1]"));
    QCOMPARE(JSONValue(0.0), JSONValue(-0.0));
    // The two zeros differ in their sign bit, so a hash over the raw bits would part two equal
    // values and break lookups in a QHash.
    QCOMPARE(qHash(JSONValue(0.0)), qHash(JSONValue(-0.0)));
    QCOMPARE(JSONValue(qint64(3)), JSONValue(3.0)); // numeric equality
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // As in IEEE arithmetic, NaN differs even from itself, so a value holding one cannot be found
    // again by comparison.
    QVERIFY(JSONValue(nan) != JSONValue(nan));
    // Booleans are a kind of their own: the numeric equality between 3 and 3.0 does not reach over
    // to true and 1.
    QVERIFY(JSONValue(true) != JSONValue(1));
    QVERIFY(JSONValue() == JSONValue(nullptr));
    QVERIFY(JSONValue() != JSONValue(false));
}

void TestJson::accessors()
{
    auto v = *JsonParser::parse(R"({"n":null,"s":"t","b":true,"x":1,"a":[1]})");
    QVERIFY(v.object());
    // A key that is present with null gives a value that is null; an absent key gives no value.
    // Callers can tell the two apart.
    QVERIFY(v[QStringLiteral("n")]);
    QVERIFY(v[QStringLiteral("n")]->isNull());
    QVERIFY(!v[QStringLiteral("missing")]);
    // Subscripting looks up object keys and nothing else: "0" does not index the array, and a
    // string has no members.
    QVERIFY(!(*v[QStringLiteral("a")])[QStringLiteral("0")]);
    QVERIFY(!(*v[QStringLiteral("s")])[QStringLiteral("t")]);
    // Accessors do not convert: 1 is not a boolean, and true is not a number.
    QVERIFY(!v[QStringLiteral("x")]->boolean());
    QVERIFY(!v[QStringLiteral("x")]->string());
    QCOMPARE(v[QStringLiteral("b")]->boolean(), std::optional(true));
    QVERIFY(!v[QStringLiteral("b")]->numberValue());
    QVERIFY(*JsonParser::parse("true") != *JsonParser::parse("1"));
    JSONValue copy = v;
    copy.set(QStringLiteral("s"), JSONValue(QStringLiteral("u")));
    QCOMPARE(*v[QStringLiteral("s")]->string(), QStringLiteral("t")); // copies are independent
    QCOMPARE(*copy[QStringLiteral("s")]->string(), QStringLiteral("u"));
}

void TestJson::checkedReader()
{
    auto v =
        *JsonParser::parse(R"({"s":"t","n":null,"i":5,"f":1.5,"big":1e300,"e":"x","o":{"deep":[1,"x"]}})");
    JsonReader r(v);
    QCOMPARE(r.string(QStringLiteral("s")), QStringLiteral("t"));
    // An optional read treats null and an absent key alike, unlike the subscript on the value
    // itself.
    QCOMPARE(r.optionalString(QStringLiteral("n")), std::nullopt);
    QCOMPARE(r.optionalString(QStringLiteral("missing")), std::nullopt);
    QCOMPARE(r.int64(QStringLiteral("i")), 5);
    // An integer literal can also be read as a double; the other way round works just for whole
    // values in range.
    QCOMPARE(r.number(QStringLiteral("i")), 5.0);

    auto failure = [&](auto read) -> DecodeError {
        try {
            read();
        } catch (const DecodeFailure& f) {
            return f.error;
        }
        return DecodeError{DecodeError::Kind::DataCorrupted, QStringLiteral("<none>"),
                           QStringLiteral("no failure")};
    };
    QCOMPARE(failure([&] { r.string(QStringLiteral("missing")); }).kind, DecodeError::Kind::KeyNotFound);
    QCOMPARE(failure([&] { r.string(QStringLiteral("n")); }).kind, DecodeError::Kind::ValueNotFound);
    QCOMPARE(failure([&] { r.string(QStringLiteral("i")); }).kind, DecodeError::Kind::TypeMismatch);
    // Optional excuses absence, not a wrong type: a string where a boolean belongs still fails.
    QCOMPARE(failure([&] { r.optionalBoolean(QStringLiteral("s")); }).kind, DecodeError::Kind::TypeMismatch);
    // Both are numbers, so the type is right; but 1.5 has a fraction and 1e300 is far beyond
    // int64's limit of about 9.2e18, so there is no exact integer to return.
    QCOMPARE(failure([&] { r.int64(QStringLiteral("f")); }).kind, DecodeError::Kind::DataCorrupted);
    QCOMPARE(failure([&] { r.int64(QStringLiteral("big")); }).kind, DecodeError::Kind::DataCorrupted);
    // The path grows as the reading descends: object() adds "o", list() adds "deep" and the index.
    // Element 0 is the number 1 where a string is wanted, hence o.deep[0].
    auto nested = failure([&] {
        r.object(QStringLiteral("o")).list<QString>(QStringLiteral("deep"), &JsonReader::stringValue);
    });
    QCOMPARE(nested.path, QStringLiteral("o.deep[0]"));
    // The reader works on objects, so any other value is refused on construction, before a key is
    // asked for.
    QCOMPARE(failure([&] { JsonReader(JSONValue(1)); }).kind, DecodeError::Kind::TypeMismatch);
}

void TestJson::base64AndDates()
{
    using namespace TextCodecs;
    QCOMPARE(parseBase64(u"YWJj"), std::optional(QByteArray("abc")));
    QCOMPARE(parseBase64(u"YWI="), std::optional(QByteArray("ab")));
    QCOMPARE(parseBase64(u"YWI"), std::nullopt);   // padding required
    QCOMPARE(parseBase64(u"YW I="), std::nullopt); // no white space
    QCOMPARE(parseBase64(u"YW-_"), std::nullopt);  // not the url alphabet
    // The bits of fb ff bf split into the six-bit groups 62, 63, 62, 63, the two places where the
    // alphabets differ: + and / in the plain one, - and _ here.
    QCOMPARE(base64UrlText(QByteArray::fromHex("fbffbf")), QStringLiteral("-_-_"));
    QCOMPARE(parseBase64Url(u"-_-_"), std::optional(QByteArray::fromHex("fbffbf")));
    // Four characters carry three bytes; a fifth alone brings six bits, too few for another byte.
    // The padded form is refused as well, so the URL form is the one without "=".
    QCOMPARE(parseBase64Url(u"AAECA"), std::nullopt); // length 1 mod 4
    QCOMPARE(parseBase64Url(u"AA=="), std::nullopt);

    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1740821400999, Qt::UTC);
    // The fraction is cut, not rounded: 999 ms past the second still writes 09:30:00.
    QCOMPARE(isoDateText(t), QStringLiteral("2025-03-01T09:30:00Z"));
    QCOMPARE(parseIsoDate(u"2025-03-01T09:30:00Z")->toMSecsSinceEpoch(), 1740821400000);
    QCOMPARE(parseIsoDate(u"2025-03-01T09:30:00.5Z")->toMSecsSinceEpoch(), 1740821400500);
    // The offset is subtracted: 10:30 at +01:00 is 09:30 UTC, the same moment as above. A text
    // with no zone names no definite moment and is refused.
    QCOMPARE(parseIsoDate(u"2025-03-01T10:30:00+01:00")->toMSecsSinceEpoch(), 1740821400000);
    QCOMPARE(parseIsoDate(u"2025-03-01T09:30:00"), std::nullopt);
    QCOMPARE(parseIsoDate(u"2025-03-01T09:30:00Z\n"), std::nullopt);
    QCOMPARE(parseIsoDate(u"2025-02-30T09:30:00Z"), std::nullopt);

    const QUuid id = *parseUuid(u"123e4567-e89b-12d3-a456-426614174000");
    // Reading takes lower-case digits and writing gives upper case, so compare UUIDs as values
    // rather than as the text that came in.
    QCOMPARE(uuidText(id), QStringLiteral("123E4567-E89B-12D3-A456-426614174000"));
    // QUuid's own reader takes braces, so the hyphenated shape must be checked separately.
    QCOMPARE(parseUuid(u"{123e4567-e89b-12d3-a456-426614174000}"), std::nullopt);
    QCOMPARE(parseUuid(u"123e4567e89b12d3a456426614174000"), std::nullopt);
    QVERIFY(constantTimeEquals("abc", "abc"));
    QVERIFY(!constantTimeEquals("abc", "abd"));
    // Unequal lengths differ even when the shorter one is a prefix of the longer.
    QVERIFY(!constantTimeEquals("abc", "ab"));
}

// A time read from a record is written again as it came in; an offset that moves it out of the four-digit
// years would leave it nothing to be written as (the empty text), so such a text is refused when read.
void TestJson::datesReadOnlyWhatIsWrittenBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // empty: refused

    QTest::newRow("first second") << QStringLiteral("0001-01-01T00:00:00Z")
                                  << QStringLiteral("0001-01-01T00:00:00Z");
    QTest::newRow("last second") << QStringLiteral("9999-12-31T23:59:59.999Z")
                                 << QStringLiteral("9999-12-31T23:59:59Z");
    // One hour back from 01:00 lands exactly on the first moment allowed; the row with +00:01 goes
    // one minute beyond it.
    QTest::newRow("offset inside") << QStringLiteral("0001-01-01T01:00:00+01:00")
                                   << QStringLiteral("0001-01-01T00:00:00Z");
    QTest::newRow("offset before year 1") << QStringLiteral("0001-01-01T00:00:00+00:01") << QString();
    // Adding the minute gives 10000-01-01T00:00:59, a year with five digits.
    QTest::newRow("offset past year 9999") << QStringLiteral("9999-12-31T23:59:59-00:01") << QString();
}

void TestJson::datesReadOnlyWhatIsWrittenBack()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    const auto time = TextCodecs::parseIsoDate(text);
    if (written.isEmpty()) {
        QCOMPARE(time, std::nullopt);
        // The same text inside a record must surface as a DecodeFailure, so the reader's date()
        // may not pass the empty parse on as a date.
        const auto record = JSONValue(JSONValue::Object{{QStringLiteral("at"), text}});
        QVERIFY_THROWS_EXCEPTION(DecodeFailure, JsonReader(record).date(QStringLiteral("at")));
        return;
    }
    QVERIFY(time);
    QCOMPARE(TextCodecs::isoDateText(*time), written);
}

// "2025-03-01T09:30:00Z", the form written here, is read by a path of its own; it must accept and refuse
// exactly what the general reading does (the same text with ".0" before the Z goes the general way).
void TestJson::datesOfTheWrittenFormReadAsAnyOther_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("millis"); // -1: refused

    QTest::newRow("a time") << QStringLiteral("2025-03-01T09:30:00Z") << qint64(1740821400000);
    QTest::newRow("leap day") << QStringLiteral("2024-02-29T23:59:59Z") << qint64(1709251199000);
    QTest::newRow("no leap day") << QStringLiteral("2023-02-29T00:00:00Z") << qint64(-1);
    QTest::newRow("year 0") << QStringLiteral("0000-01-01T00:00:00Z") << qint64(-1);
    QTest::newRow("month 13") << QStringLiteral("2025-13-01T00:00:00Z") << qint64(-1);
    // Hour 24 is not taken as the next day's midnight, nor second 60 as the next minute.
    QTest::newRow("hour 24") << QStringLiteral("2025-03-01T24:00:00Z") << qint64(-1);
    QTest::newRow("second 60") << QStringLiteral("2025-03-01T09:30:60Z") << qint64(-1);
    QTest::newRow("letter for a digit") << QStringLiteral("2025-03-0xT09:30:00Z") << qint64(-1);
    // A general number parser such as QString::toInt takes "+3" as 3, so both places have to be
    // checked as digits one by one.
    QTest::newRow("sign for a digit") << QStringLiteral("2025-+3-01T09:30:00Z") << qint64(-1);
    QTest::newRow("lower-case t") << QStringLiteral("2025-03-01t09:30:00Z") << qint64(-1);
    QTest::newRow("lower-case z") << QStringLiteral("2025-03-01T09:30:00z") << qint64(-1);
    // These are digits to QChar::isDigit and spell 2025, but just 0 to 9 count here.
    QTest::newRow("arabic-indic digits")
        << QStringLiteral("\u0662\u0660\u0662\u0665-03-01T09:30:00Z") << qint64(-1);
}

void TestJson::datesOfTheWrittenFormReadAsAnyOther()
{
    QFETCH(QString, text);
    QFETCH(qint64, millis);
    const auto time = TextCodecs::parseIsoDate(text);
    QString general = text;
    // "2025-03-01T09:30:00" is 19 characters long, so the fraction lands right before the Z. A new
    // row must keep this 20-character layout, or the insertion falls elsewhere.
    general.insert(19, QStringLiteral(".0"));
    const auto generalTime = TextCodecs::parseIsoDate(general);
    QCOMPARE(time, generalTime);
    if (millis < 0) {
        QCOMPARE(time, std::nullopt);
        return;
    }
    QVERIFY(time);
    QCOMPARE(time->toMSecsSinceEpoch(), millis);
    // QDateTime compares moments, so an equal time in another zone would pass the checks above;
    // the UTC marking needs its own.
    QCOMPARE(time->timeSpec(), Qt::UTC);
}

// Base64 and the time text are decoded and written by hand: they give what Qt's own codecs give.
void TestJson::codecsAgreeWithTheLibrary()
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(25);
    // The lengths cover the three remainders modulo 3, and so texts with no, one and two padding
    // signs.
    for (int length = 0; length < 64; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        const QString text = QString::fromLatin1(bytes.toBase64());
        QCOMPARE(TextCodecs::parseBase64(text), std::optional(bytes));
        if (text.isEmpty())
            continue;
        // Any one character outside the alphabet, at any place, refuses the whole text.
        for (const char16_t bad : {u'-', u'_', u' ', u'\u00e9', u'\u0100', u'\u4e00', u'='}) {
            QString broken = text;
            broken[random.bounded(qsizetype(text.size()) - (text.endsWith(u'=') ? 2 : 0))] = QChar(bad);
            // At the end of an unpadded text "=" can be proper padding, as when "YWJj" becomes
            // "YWJ="; where Qt decodes the result, there is nothing to refuse.
            if (bad == u'=' &&
                QByteArray::fromBase64Encoding(broken.toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
                continue;
            QCOMPARE(TextCodecs::parseBase64(broken), std::nullopt);
        }
    }
    const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 last = QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    for (int i = 0; i < 2000; ++i) {
        // The span, about 3.2e14 ms, is too wide for an int bound but below 2^53, so a double
        // holds it exactly.
        const QDateTime time =
            QDateTime::fromMSecsSinceEpoch(first + qint64(random.bounded(double(last - first))), Qt::UTC);
        const qint64 ms = time.toMSecsSinceEpoch();
        // Division rounds toward zero, which is wrong before 1970: -1 ms would fall in second 0.
        // Adding 999 first gives second -1 for -1 and for -1000, and -2 for -1001.
        const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // the whole second it lies in
        const QString text = TextCodecs::isoDateText(time);
        QCOMPARE(text, QDateTime::fromSecsSinceEpoch(second, Qt::UTC).toString(Qt::ISODate));
        QCOMPARE(TextCodecs::parseIsoDate(text)->toMSecsSinceEpoch(), second * 1000);
    }
    QCOMPARE(TextCodecs::isoDateText(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)), QString());
}

// The reader, the writer and the UTF-8 check go through plain ASCII eight bytes at a time: a character that
// needs care (a quote, a backslash, a slash, a control character, a multi-byte one, a broken byte) is
// found wherever it stands in such a run, and the text comes back exactly as it was.
void TestJson::textsSurviveAtEveryPlaceInARun()
{
    // Besides the characters that need an escape, the list has U+007F, a control character JSON
    // allows raw, and characters of two, three and four UTF-8 bytes; the last also takes two
    // QChars.
    const QStringList specials{QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("/"),
                               QStringLiteral("\n"), QStringLiteral("\u0001"), QStringLiteral("\u007f"),
                               QStringLiteral("\u00e9"), QStringLiteral("\u20ac"), QStringLiteral("\U0001F600")};
    // Twenty places are more than two blocks of eight, so the special character meets each offset
    // within a block.
    for (int before = 0; before < 20; ++before) {
        for (const QString& special : specials) {
            const QString text = QString(before, u'a') + special + QString(20 - before, u'b');
            const QString key = QStringLiteral("k");
            const JSONValue value(JSONValue::Object{{key, text}});
            for (const auto style : {JsonWriter::Style::Wire, JsonWriter::Style::Compact}) {
                const auto bytes = JsonWriter::write(value, style);
                QVERIFY(bytes);
                QVERIFY(Utf8::isValid(*bytes));
                // Another reader sees the same text.
                QCOMPARE(QJsonDocument::fromJson(*bytes).object().value(key).toString(), text);
                // The escaped slash may appear just in the wire style and for the slash itself. A
                // backslash cannot imitate it, since a "b" always follows the special character.
                QCOMPARE(bytes->contains("\\/"), style == JsonWriter::Style::Wire && special == u"/");
                const auto back = JsonParser::parse(*bytes);
                QVERIFY(back);
                QCOMPARE(*back, value);
            }
        }
        // A byte that starts no character, or a character cut short, after a run of ASCII.
        for (const QByteArray& broken : {QByteArray("\xff"), QByteArray("\xc3"), QByteArray("\xed\xa0\x80"),
                                         QByteArray("\x80")}) {
            // After \xc3 comes a "b" where a continuation byte is due; \x80 is a continuation byte
            // with no lead before it.
            const QByteArray bytes = QByteArray(before, 'a') + broken + QByteArray(20 - before, 'b');
            QVERIFY2(!Utf8::isValid(bytes), bytes.toHex().constData());
            QVERIFY(!JsonParser::parse("\"" + bytes + "\""));
            // The counterpart: a complete two-byte character at the same place passes, so the
            // refusals above are due to the broken bytes and not to the position.
            QVERIFY(Utf8::isValid(QByteArray(before, 'a') + "\xc3\xa9" + QByteArray(20 - before, 'b')));
        }
    }
}

// Makes a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
