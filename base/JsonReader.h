#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

// A reading failure of a record, with the key path to the value that failed ("payload.steps[2].kind").
struct DecodeError {
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };
    Kind kind = Kind::DataCorrupted;
    QString path;
    QString message;

    QString text() const { return path.isEmpty() ? message : path + QStringLiteral(": ") + message; }
};

// Thrown by the checked accessors inside a record's reading; caught where the reading starts (decodeJson),
// never across the event loop.
class DecodeFailure : public std::exception {
public:
    explicit DecodeFailure(DecodeError error) : error(std::move(error)) {}
    const char* what() const noexcept override { return "JSON decoding failed"; }
    DecodeError error;
};

// Checked reading of one JSON object. A required key that is missing or null fails; an optional key that is
// missing or null reads as absent; a value of the wrong type fails, optional or not. Unknown keys are
// ignored.
class JsonReader {
public:
    // Fails with a type mismatch unless value is an object.
    explicit JsonReader(const JSONValue& value, QString path = {});

    const QString& path() const { return m_path; }
    QString pathOf(const QString& key) const { return m_path.isEmpty() ? key : m_path + u'.' + key; }

    // The member when present and not null, else nullptr.
    const JSONValue* find(const QString& key) const;
    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The member when present, null included (for JSONValue fields, where null is a value).
    const JSONValue* raw(const QString& key) const { return m_object[key]; }
    const JSONValue& required(const QString& key) const;

    QString string(const QString& key) const;
    std::optional<QString> optionalString(const QString& key) const;
    bool boolean(const QString& key) const;
    std::optional<bool> optionalBoolean(const QString& key) const;
    qint64 int64(const QString& key) const;
    std::optional<qint64> optionalInt64(const QString& key) const;
    double number(const QString& key) const;
    std::optional<double> optionalNumber(const QString& key) const;
    QUuid uuid(const QString& key) const;
    std::optional<QUuid> optionalUuid(const QString& key) const;
    QDateTime date(const QString& key) const;
    std::optional<QDateTime> optionalDate(const QString& key) const;
    QByteArray bytes(const QString& key) const;
    std::optional<QByteArray> optionalBytes(const QString& key) const;
    QStringList strings(const QString& key) const;
    std::optional<QStringList> optionalStrings(const QString& key) const;
    JsonReader object(const QString& key) const;

    template <typename E>
    E enumeration(const QString& key) const
    {
        return enumValue<E>(required(key), pathOf(key));
    }
    template <typename E>
    std::optional<E> optionalEnumeration(const QString& key) const
    {
        const JSONValue* v = find(key);
        return v ? std::optional<E>(enumValue<E>(*v, pathOf(key))) : std::nullopt;
    }

    // A required array, each element read by read(const JSONValue&, const QString& path).
    template <typename T, typename Read>
    QList<T> list(const QString& key, Read read) const
    {
        return listValue<T>(required(key), pathOf(key), read);
    }
    template <typename T, typename Read>
    std::optional<QList<T>> optionalList(const QString& key, Read read) const
    {
        const JSONValue* v = find(key);
        return v ? std::optional<QList<T>>(listValue<T>(*v, pathOf(key), read)) : std::nullopt;
    }

    // Value-level readers, for elements of arrays and members of maps.
    static QString stringValue(const JSONValue& v, const QString& path);
    static bool boolValue(const JSONValue& v, const QString& path);
    static qint64 int64Value(const JSONValue& v, const QString& path);
    static double numberValue(const JSONValue& v, const QString& path);
    static QUuid uuidValue(const JSONValue& v, const QString& path);
    static QDateTime dateValue(const JSONValue& v, const QString& path);
    static QByteArray bytesValue(const JSONValue& v, const QString& path);
    static const JSONValue::Array& arrayValue(const JSONValue& v, const QString& path);
    static const JSONValue::Object& objectValue(const JSONValue& v, const QString& path);

    template <typename E>
    static E enumValue(const JSONValue& v, const QString& path)
    {
        const QString text = stringValue(v, path);
        if (auto e = enumFromText<E>(text))
            return *e;
        fail(DecodeError::Kind::DataCorrupted, path,
             QStringLiteral("Cannot initialize from invalid String value %1").arg(text));
    }

    template <typename T, typename Read>
    static QList<T> listValue(const JSONValue& v, const QString& path, Read read)
    {
        const JSONValue::Array& elements = arrayValue(v, path);
        QList<T> result;
        result.reserve(elements.size());
        for (qsizetype i = 0; i < elements.size(); ++i)
            result.append(read(elements[i], path + u'[' + QString::number(i) + u']'));
        return result;
    }

    [[noreturn]] static void fail(DecodeError::Kind kind, const QString& path, const QString& message);
    [[noreturn]] static void typeMismatch(const QString& path, const char* expected, const JSONValue& found);

private:
    const JSONValue& m_object;
    QString m_path;
};

// Reads a whole document into a record with T::fromJson(const JSONValue&, const QString& path), turning
// every failure (malformed JSON included) into an error value.
template <typename T>
struct Decoded {
    std::optional<T> value;
    DecodeError error;
    explicit operator bool() const { return value.has_value(); }
};

std::optional<JSONValue> parseJsonDocument(QByteArrayView bytes, DecodeError* error);

template <typename T>
Decoded<T> decodeJson(QByteArrayView bytes)
{
    Decoded<T> out;
    auto document = parseJsonDocument(bytes, &out.error);
    if (!document)
        return out;
    try {
        out.value = T::fromJson(*document, QString());
    } catch (const DecodeFailure& failure) {
        out.error = failure.error;
    }
    return out;
}

template <typename T>
Decoded<T> decodeJsonValue(const JSONValue& value)
{
    Decoded<T> out;
    try {
        out.value = T::fromJson(value, QString());
    } catch (const DecodeFailure& failure) {
        out.error = failure.error;
    }
    return out;
}
