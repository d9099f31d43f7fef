/*
 * Checks and converts the members of a parsed JSON object for code that fills records. The keyed
 * accessors look a member up and pass it with its full path to the static value readers, which
 * return the converted value or throw DecodeFailure. Required accessors look up through required()
 * and optional ones through find(), which is where missing and null members are told apart or
 * merged. parseJsonDocument() comes before this reading and reports malformed text through its
 * return value instead of an exception.
 */
#include "base/JsonReader.h"

#include "base/JsonParser.h"
#include "base/TextCodecs.h"

#include <cmath>

namespace {

// The article is part of each text because it goes straight into the sentence built by
// typeMismatch().
const char* typeName(const JSONValue& v)
{
    switch (v.type()) {
    case JSONValue::Type::Null:
        return "null";
    case JSONValue::Type::Bool:
        return "a boolean";
    case JSONValue::Type::Number:
        return "a number";
    case JSONValue::Type::String:
        return "a string";
    case JSONValue::Type::Array:
        return "an array";
    case JSONValue::Type::Object:
        return "an object";
    }
    return "something else";
}

} // namespace

void JsonReader::fail(DecodeError::Kind kind, const QString& path, const QString& message)
{
    throw DecodeFailure(DecodeError{kind, path, message});
}

// Null gets its own kind because required() lets it through: a null under a required key ends here
// as ValueNotFound, while a missing key has already failed as KeyNotFound.
void JsonReader::typeMismatch(const QString& path, const char* expected, const JSONValue& found)
{
    if (found.isNull())
        fail(DecodeError::Kind::ValueNotFound, path,
             QStringLiteral("Expected %1 value but found null instead.").arg(QLatin1StringView(expected)));
    fail(DecodeError::Kind::TypeMismatch, path,
         QStringLiteral("Expected to decode %1 but found %2 instead.")
             .arg(QLatin1StringView(expected), QLatin1StringView(typeName(found))));
}

// Keeps a reference, not a copy, so value must outlive this reader and the ones that object()
// makes from it.
JsonReader::JsonReader(const JSONValue& value, QString path) : m_object(value), m_path(std::move(path))
{
    // The message uses m_path because path has been moved from by now.
    if (!value.object())
        typeMismatch(m_path, "an object", value);
}

const JSONValue* JsonReader::find(const QString& key) const
{
    const JSONValue* v = m_object[key];
    return v && !v->isNull() ? v : nullptr;
}

// Fails only for a missing key. A null is returned like other values and left to the value reader,
// which knows the type to name in the message.
const JSONValue& JsonReader::required(const QString& key) const
{
    const JSONValue* v = m_object[key];
    if (!v)
        fail(DecodeError::Kind::KeyNotFound, pathOf(key),
             QStringLiteral("No value associated with key \"%1\".").arg(key));
    return *v;
}

QString JsonReader::stringValue(const JSONValue& v, const QString& path)
{
    if (const QString* s = v.string())
        return *s;
    typeMismatch(path, "a string", v);
}

bool JsonReader::boolValue(const JSONValue& v, const QString& path)
{
    if (auto b = v.boolean())
        return *b;
    typeMismatch(path, "a boolean", v);
}

qint64 JsonReader::int64Value(const JSONValue& v, const QString& path)
{
    const JSONValue::Number* n = v.numberValue();
    if (!n)
        typeMismatch(path, "an integer", v);
    // The exact integer goes first because the double may be rounded above 2^53. Whole values in
    // another spelling still pass below: 1e3 gives 1000, while 1.5 fails the trunc test.
    if (n->exactInteger)
        return *n->exactInteger;
    // 2^63 itself is not representable; everything strictly inside is.
    if (std::trunc(n->value) == n->value && n->value >= -9.2233720368547758e18 &&
        n->value < 9.2233720368547758e18)
        return qint64(n->value);
    fail(DecodeError::Kind::DataCorrupted, path,
         QStringLiteral("Parsed JSON number does not fit in a 64-bit integer."));
}

// Gives the double even for an integer literal, so 9007199254740993 arrives as 9007199254740992;
// int64Value() returns it exactly.
double JsonReader::numberValue(const JSONValue& v, const QString& path)
{
    if (const JSONValue::Number* n = v.numberValue())
        return n->value;
    typeMismatch(path, "a number", v);
}

// A value that is no string throws inside stringValue(); a string that does not parse throws
// DataCorrupted here. dateValue() and bytesValue() split their failures the same way.
QUuid JsonReader::uuidValue(const JSONValue& v, const QString& path)
{
    const QString text = stringValue(v, path);
    if (auto id = TextCodecs::parseUuid(text))
        return *id;
    fail(DecodeError::Kind::DataCorrupted, path,
         QStringLiteral("Attempted to decode UUID from invalid UUID string."));
}

QDateTime JsonReader::dateValue(const JSONValue& v, const QString& path)
{
    const QString text = stringValue(v, path);
    if (auto time = TextCodecs::parseIsoDate(text))
        return *time;
    fail(DecodeError::Kind::DataCorrupted, path,
         QStringLiteral("Expected date string to be ISO8601-formatted."));
}

QByteArray JsonReader::bytesValue(const JSONValue& v, const QString& path)
{
    const QString text = stringValue(v, path);
    if (auto bytes = TextCodecs::parseBase64(text))
        return *bytes;
    fail(DecodeError::Kind::DataCorrupted, path, QStringLiteral("Encountered Data is not valid Base64."));
}

// The reference points into v, so it must not be kept longer than v lives.
const JSONValue::Array& JsonReader::arrayValue(const JSONValue& v, const QString& path)
{
    if (const JSONValue::Array* a = v.array())
        return *a;
    typeMismatch(path, "an array", v);
}

const JSONValue::Object& JsonReader::objectValue(const JSONValue& v, const QString& path)
{
    if (const JSONValue::Object* o = v.object())
        return *o;
    typeMismatch(path, "an object", v);
}

// A missing key throws in required(), a null or a wrong type in stringValue(), with the same path
// either way. The other required scalar accessors follow this pattern.
QString JsonReader::string(const QString& key) const
{
    return stringValue(required(key), pathOf(key));
}

std::optional<QString> JsonReader::optionalString(const QString& key) const
{
    const JSONValue* v = find(key);
    return v ? std::optional(stringValue(*v, pathOf(key))) : std::nullopt;
}

bool JsonReader::boolean(const QString& key) const
{
    return boolValue(required(key), pathOf(key));
}

std::optional<bool> JsonReader::optionalBoolean(const QString& key) const
{
    const JSONValue* v = find(key);
    return v ? std::optional(boolValue(*v, pathOf(key))) : std::nullopt;
}

qint64 JsonReader::int64(const QString& key) const
{
    return int64Value(required(key), pathOf(key));
}

std::optional<qint64> JsonReader::optionalInt64(const QString& key) const
{
    const JSONValue* v = find(key);
    return v ? std::optional(int64Value(*v, pathOf(key))) : std::nullopt;
}

double JsonReader::number(const QString& key) const
{
    return numberValue(required(key), pathOf(key));
}

std::optional<double> JsonReader::optionalNumber(const QString& key) const
{
    const JSONValue* v = find(key);
    return v ? std::optional(numberValue(*v, pathOf(key))) : std::nullopt;
}

QUuid JsonReader::uuid(const QString& key) const
{
    return uuidValue(required(key), pathOf(key));
}

std::optional<QUuid> JsonReader::optionalUuid(const QString& key) const
{
    const JSONValue* v = find(key);
    return v ? std::optional(uuidValue(*v, pathOf(key))) : std::nullopt;
}

QDateTime JsonReader::date(const QString& key) const
{
    return dateValue(required(key), pathOf(key));
}

std::optional<QDateTime> JsonReader::optionalDate(const QString& key) const
{
    const JSONValue* v = find(key);
    return v ? std::optional(dateValue(*v, pathOf(key))) : std::nullopt;
}

QByteArray JsonReader::bytes(const QString& key) const
{
    return bytesValue(required(key), pathOf(key));
}

std::optional<QByteArray> JsonReader::optionalBytes(const QString& key) const
{
    const JSONValue* v = find(key);
    return v ? std::optional(bytesValue(*v, pathOf(key))) : std::nullopt;
}

// Each element is read with its index in the path, so a number in second place under "tags" fails
// as tags[1]. One bad element fails the whole list.
QStringList JsonReader::strings(const QString& key) const
{
    return list<QString>(key, &JsonReader::stringValue);
}

// An empty array gives an empty list, not nullopt.
std::optional<QStringList> JsonReader::optionalStrings(const QString& key) const
{
    return optionalList<QString>(key, &JsonReader::stringValue);
}

// The child refers to the member inside this reader's value and carries the longer path, so its
// failures name the whole way from the root. A member that is null or no object throws in the
// constructor.
JsonReader JsonReader::object(const QString& key) const
{
    return JsonReader(required(key), pathOf(key));
}

// The path stays empty because the failure concerns the whole document, so DecodeError::text()
// gives the message alone. On success error is left as it was.
std::optional<JSONValue> parseJsonDocument(QByteArrayView bytes, DecodeError* error)
{
    QString message;
    auto document = JsonParser::parse(bytes, &message);
    if (!document && error)
        *error = DecodeError{DecodeError::Kind::DataCorrupted, QString(),
                             QStringLiteral("The given data was not valid JSON: %1").arg(message)};
    return document;
}
