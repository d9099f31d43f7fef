/*
 * Turns a JSONValue tree into JSON text by walking it recursively and appending to one shared byte
 * buffer. value() picks the form by type, and containers call it again for their contents, passing
 * a depth that only sets the indentation. Non-finite numbers and strings with a lone surrogate
 * have no form here: false then travels up and write() drops the partial text.
 */
#include "base/JsonWriter.h"

#include "base/Utf8.h"

#include <charconv>
#include <cmath>

namespace {

// Lies below 2^53, about 9.007e15, so each whole double under the limit is exact and fits a
// qint64.
constexpr double integerWritingLimit = 1e15;

// Serves a single write. take() belongs after a true from value(), since after false the buffer
// breaks off somewhere inside the text.
class Writer {
public:
    explicit Writer(JsonWriter::Style style) : m_style(style) {}

    bool value(const JSONValue& v, int depth)
    {
        switch (v.type()) {
        case JSONValue::Type::Null:
            m_out += "null";
            return true;
        case JSONValue::Type::Bool:
            m_out += *v.boolean() ? "true" : "false";
            return true;
        case JSONValue::Type::Number: {
            auto text = JsonWriter::numberText(*v.numberValue());
            if (!text)
                return false;
            m_out += *text;
            return true;
        }
        case JSONValue::Type::String:
            return string(*v.string());
        case JSONValue::Type::Array:
            return array(*v.array(), depth);
        case JSONValue::Type::Object:
            return object(*v.object(), depth);
        }
        return false;
    }

    QByteArray take() { return std::move(m_out); }

private:
    bool pretty() const { return m_style == JsonWriter::Style::Pretty; }

    // Does nothing outside Pretty, so callers need not ask. Each level adds two spaces: in [[1]]
    // the 1 is written at depth 2, after four spaces.
    void newline(int depth)
    {
        if (!pretty())
            return;
        m_out += '\n';
        m_out.append(depth * 2, ' ');
    }

    bool array(const JSONValue::Array& elements, int depth)
    {
        // Handled apart, as in object(), so that an empty container stays on one line in Pretty.
        if (elements.isEmpty()) {
            m_out += "[]";
            return true;
        }
        m_out += '[';
        bool first = true;
        for (const JSONValue& element : elements) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            if (!value(element, depth + 1))
                return false;
        }
        newline(depth);
        m_out += ']';
        return true;
    }

    bool object(const JSONValue::Object& members, int depth)
    {
        if (members.empty()) {
            m_out += "{}";
            return true;
        }
        m_out += '{';
        bool first = true;
        for (const auto& [name, member] : members) {
            if (!first)
                m_out += ',';
            first = false;
            newline(depth + 1);
            if (!string(name))
                return false;
            m_out += pretty() ? " : " : ":";
            if (!value(member, depth + 1))
                return false;
        }
        newline(depth);
        m_out += '}';
        return true;
    }

    // Printable ASCII that is written as it is.
    bool isPlain(char16_t c) const
    {
        // The slash is plain except in Wire, where appendEscaped() has to see it to put a
        // backslash before it. The two must agree, or Wire text would carry bare slashes.
        return c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && (c != u'/' || m_style != JsonWriter::Style::Wire);
    }

    bool string(const QString& text)
    {
        m_out += '"';
        const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
        const char16_t* end = p + text.size();
        for (; p < end; ++p) {
            // A run of plain characters goes out in one step (ids, base64, most words).
            const char16_t* run = p;
            while (p < end && isPlain(*p))
                ++p;
            if (p > run) {
                const qsizetype at = m_out.size();
                // The buffer grows first and data() is fetched afterwards, since resizing can move
                // it. Narrowing to char loses nothing because plain units lie below 0x7F.
                m_out.resize(at + (p - run));
                char* out = m_out.data() + at;
                for (; run < p; ++run)
                    *out++ = char(*run);
                if (p == end)
                    break;
            }
            char32_t c = *p;
            if (QChar::isHighSurrogate(c)) {
                // The end is tested before p[1] is read. A valid pair becomes one code point, and
                // the extra step below skips its second unit.
                if (p + 1 == end || !QChar::isLowSurrogate(p[1]))
                    return false;
                c = QChar::surrogateToUcs4(char16_t(c), p[1]);
                ++p;
            } else if (QChar::isLowSurrogate(c)) {
                return false;
            }
            appendEscaped(c);
        }
        m_out += '"';
        return true;
    }

    void appendEscaped(char32_t c)
    {
        switch (c) {
        case '"':
            m_out += "\\\"";
            return;
        case '\\':
            m_out += "\\\\";
            return;
        case '\n':
            m_out += "\\n";
            return;
        case '\r':
            m_out += "\\r";
            return;
        case '\t':
            m_out += "\\t";
            return;
        case '\b':
            m_out += "\\b";
            return;
        case '\f':
            m_out += "\\f";
            return;
        case '/':
            m_out += m_style == JsonWriter::Style::Wire ? "\\/" : "/";
            return;
        default:
            break;
        }
        if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            m_out += "\\u00";
            m_out += hex[c >> 4];
            m_out += hex[c & 0xF];
        } else {
            Utf8::append(m_out, c);
        }
    }

    JsonWriter::Style m_style;
    QByteArray m_out;
};

} // namespace

std::optional<QByteArray> JsonWriter::write(const JSONValue& value, Style style)
{
    Writer writer(style);
    if (!writer.value(value, 0))
        return std::nullopt;
    return writer.take();
}

std::optional<QByteArray> JsonWriter::numberText(const JSONValue::Number& number)
{
    // Printing the stored integer keeps 9007199254740993 intact, which a trip through the double
    // would not.
    if (number.exactInteger)
        return QByteArray::number(*number.exactInteger);
    const double d = number.value;
    // to_chars would write inf or nan, which JSON does not have.
    if (!std::isfinite(d))
        return std::nullopt;
    // 2.0 is written 2. 1e15 is not below the limit and goes on to to_chars, which writes 1e+15.
    if (std::round(d) == d && std::fabs(d) < integerWritingLimit)
        return QByteArray::number(qint64(d)); // -0.0 is written 0
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // such as 0.1. That takes at most 24 characters, so the buffer suffices.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return QByteArray(buffer, int(result.ptr - buffer));
}

QString JsonWriter::text(const JSONValue& value, Style style)
{
    const auto bytes = write(value, style);
    // Successful output has at least one byte, so an empty result tells the caller that writing
    // failed.
    return bytes ? QString::fromUtf8(*bytes) : QString();
}
