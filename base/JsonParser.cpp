/*
 * Turns a run of bytes into a JSONValue by recursive descent, with no separate token stage. The
 * parsing methods share one cursor: each starts on the first byte of its construct and, when it
 * succeeds, leaves the cursor just past it. value() looks at one byte and hands over to the method
 * for that construct, and containers call value() again for their contents, passing the nesting
 * depth down. A failure is recorded once with its byte offset, then travels up as false until
 * document() turns it into an empty optional.
 */
#include "base/JsonParser.h"

#include "base/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

// Serves one parse only, since the cursor and the error are never reset. It reads straight from
// the caller's bytes, which have to stay alive until document() returns.
class Parser {
public:
    // m_begin can copy m_p because members are initialised in the order of their declaration, and
    // m_p comes first.
    explicit Parser(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()), m_begin(m_p) {}

    // Blanks may stand on both sides of the one value, and the cursor must then be at the end: "1
    // 2" fails at offset 2, and empty text fails in value().
    std::optional<JSONValue> document()
    {
        JSONValue v;
        skipSpace();
        if (!value(v, 0))
            return std::nullopt;
        skipSpace();
        if (m_p != m_end) {
            fail("unexpected text after the JSON value");
            return std::nullopt;
        }
        return v;
    }

    QString error() const { return m_error; }

private:
    // Returns false so that a caller can fail and return in one statement. The first message wins,
    // and its offset counts bytes, not characters, up to where the cursor stands at the call.
    bool fail(const char* what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at offset %2").arg(QLatin1StringView(what)).arg(m_p - m_begin);
        return false;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Moves the cursor only on a full match, so "trux" is reported at its first letter. What
    // follows the word is left to the caller: in "truex" the x is rejected there.
    bool literal(const char* word)
    {
        const char* q = m_p;
        for (; *word; ++word, ++q)
            if (q == m_end || *q != *word)
                return false;
        m_p = q;
        return true;
    }

    // depth is the number of containers already open around this value, 0 for the document itself.
    bool value(JSONValue& out, int depth)
    {
        if (m_p == m_end)
            return fail("unexpected end of text");
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            QString text;
            if (!string(text))
                return false;
            out = JSONValue(text);
            return true;
        }
        case 't':
            if (literal("true")) {
                out = JSONValue(true);
                return true;
            }
            break;
        case 'f':
            if (literal("false")) {
                out = JSONValue(false);
                return true;
            }
            break;
        case 'n':
            if (literal("null")) {
                out = JSONValue();
                return true;
            }
            break;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return number(out);
        }
        // Reached by a misspelt word as well as by a byte that starts no value, such as the ']'
        // after the comma in "[1,]".
        return fail("invalid value");
    }

    bool object(JSONValue& out, int depth)
    {
        // The outermost container arrives with depth 1, so maxDepth containers may be open at once
        // and the next one fails before its content is read. Siblings do not add to the depth.
        if (depth > JsonParser::maxDepth)
            return fail("document nested too deeply");
        ++m_p; // {
        JSONValue::Object members;
        skipSpace();
        // The empty object is settled here because the loop insists on a name; for the same reason
        // {"a":1,} fails after its comma.
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out = JSONValue(std::move(members));
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                return fail("expected a member name");
            QString name;
            if (!string(name))
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return fail("expected ':'");
            ++m_p;
            skipSpace();
            JSONValue member;
            if (!value(member, depth))
                return false;
            members.insert_or_assign(std::move(name), std::move(member)); // a repeated name: the last wins
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                out = JSONValue(std::move(members));
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(JSONValue& out, int depth)
    {
        if (depth > JsonParser::maxDepth)
            return fail("document nested too deeply");
        ++m_p; // [
        JSONValue::Array elements;
        skipSpace();
        // Without this test the loop would call value() on the ']' and reject an empty array.
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out = JSONValue(std::move(elements));
            return true;
        }
        for (;;) {
            skipSpace();
            JSONValue element;
            if (!value(element, depth))
                return false;
            elements.append(std::move(element));
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
                out = JSONValue(std::move(elements));
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    // First walks the text by the JSON grammar, then converts exactly that stretch. The walk
    // matters because from_chars alone would accept forms that JSON forbids, such as "1." or
    // "-inf".
    bool number(JSONValue& out)
    {
        const char* start = m_p;
        // Stays true only without a fraction and an exponent, so 2.0 and 1e3 carry no exactInteger
        // although they are whole.
        bool integer = true;
        if (*m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return fail("invalid number");
        // A leading zero stands alone: in "012" the number ends after the 0 and the caller then
        // rejects the 1.
        if (*m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        if (m_p < m_end && *m_p == '.') {
            integer = false;
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return fail("invalid number");
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integer = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return fail("invalid number");
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        JSONValue::Number n;
        auto parsed = std::from_chars(start, m_p, n.value);
        // from_chars leaves n.value untouched here and does not tell overflow from underflow, so
        // strtod_l decides: 1e-400 becomes 0, while 1e400 becomes infinity and fails.
        if (parsed.ec == std::errc::result_out_of_range) {
            // Underflow towards zero is harmless; overflow is not a number we can carry.
            // strtod_l in the C locale: plain strtod follows the user's locale, and a comma-decimal one
            // would stop at the '.' and read "1.5e400" as 1.
            static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
            // strtod_l needs a terminating NUL, which the viewed bytes need not have at m_p.
            const std::string literal(start, m_p);
            n.value = ::strtod_l(literal.c_str(), nullptr, cLocale);
            if (!std::isfinite(n.value))
                return fail("number out of range");
        } else if (parsed.ec != std::errc()) {
            return fail("invalid number");
        }
        // Above 2^53 a double skips integers: 9007199254740993 becomes 9007199254740992 in value,
        // while exactInteger keeps the last digit. Beyond the 64-bit range exactInteger stays
        // unset and only the double is carried.
        if (integer) {
            qint64 exact = 0;
            auto asInteger = std::from_chars(start, m_p, exact);
            if (asInteger.ec == std::errc() && asInteger.ptr == m_p)
                n.exactInteger = exact;
        }
        out = JSONValue::number(n);
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits in either case: 00e9 gives 0, 0, 14 and then 14 * 16 + 9 = 233. The
    // cursor moves only once all four are good.
    bool hex4(char32_t& out)
    {
        if (m_end - m_p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hexValue(m_p[i]);
            if (h < 0)
                return false;
            out = out * 16 + char32_t(h);
        }
        m_p += 4;
        return true;
    }

    // Length of one valid UTF-8 sequence at p (no overlong forms, no surrogates, at most U+10FFFF), or 0.
    static int utf8Sequence(const unsigned char* p, const unsigned char* end)
    {
        const unsigned char c = p[0];
        // The bound is tested before the read, so a sequence cut off by the end yields 0. The
        // branches call cont(1) before they compare p[1] for the same reason.
        auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
        // C0 and C1 could only begin overlong forms and 80 to BF are continuation bytes, so they
        // match no branch and give 0.
        if (c >= 0xC2 && c <= 0xDF)
            return cont(1) ? 2 : 0;
        // E0 9F BF would spell U+07FF, which fits in two bytes; from A0 up the result is at least
        // U+0800.
        if (c == 0xE0)
            return cont(1) && p[1] >= 0xA0 && cont(2) ? 3 : 0;
        if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            return cont(1) && cont(2) ? 3 : 0;
        // ED A0 80 would be U+D800, the first surrogate.
        if (c == 0xED)
            return cont(1) && p[1] < 0xA0 && cont(2) ? 3 : 0;
        // Below 90 the result would lie under U+10000, where three bytes suffice.
        if (c == 0xF0)
            return cont(1) && p[1] >= 0x90 && cont(2) && cont(3) ? 4 : 0;
        if (c >= 0xF1 && c <= 0xF3)
            return cont(1) && cont(2) && cont(3) ? 4 : 0;
        // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 90 would go past it.
        if (c == 0xF4)
            return cont(1) && p[1] < 0x90 && cont(2) && cont(3) ? 4 : 0;
        return 0;
    }

    // The first byte from p on that is no printable ASCII (a quote, a backslash, a control character or
    // the start of a multi-byte character), or the end; eight bytes at a time where it can.
    const char* skipPlain(const char* p) const
    {
        constexpr quint64 ones = 0x0101010101010101ULL;
        constexpr quint64 highs = 0x8080808080808080ULL;
        // Nonzero exactly when some byte of x is zero: 00 minus 01 wraps to FF and sets the high
        // bit, and ~x drops bytes that had that bit before. A borrow can also mark the byte above
        // a real zero, so the result tells whether, not where.
        const auto hasZeroByte = [](quint64 x) { return (x - ones) & ~x & highs; };
        while (m_end - p >= 8) {
            quint64 chunk;
            // p can have any alignment, hence memcpy. Byte order does not matter, as only a yes or
            // no is taken from the chunk.
            std::memcpy(&chunk, p, 8);
            // A byte below 0x20 or from 0x80 up, or a quote or a backslash, somewhere in the eight.
            const quint64 special = hasZeroByte(chunk ^ (ones * '"')) | hasZeroByte(chunk ^ (ones * '\\')) |
                                    ((chunk - ones * 0x20) & ~chunk & highs) | (chunk & highs);
            if (special)
                break;
            p += 8;
        }
        // Finds the exact byte in the chunk that stopped the loop above, and covers a tail of
        // fewer than eight bytes.
        while (p < m_end && *p != '"' && *p != '\\' && (unsigned char)*p >= 0x20 && (unsigned char)*p < 0x80)
            ++p;
        return p;
    }

    bool string(QString& out)
    {
        ++m_p; // opening quote
        // Most strings (keys, ids, base64) are plain ASCII without escapes: those become text in one step,
        // without a byte buffer in between.
        const char* plain = skipPlain(m_p);
        if (plain < m_end && *plain == '"') {
            out = QString::fromLatin1(m_p, plain - m_p);
            m_p = plain + 1;
            return true;
        }
        // m_p still stands just after the opening quote, so this path starts the string afresh.
        // Each round copies a plain run, then deals with what ended it. Raw multi-byte characters
        // are checked before they are added, since fromUtf8 would quietly replace bad ones with
        // U+FFFD.
        QByteArray bytes;
        for (;;) {
            const char* run = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\' && (unsigned char)*m_p >= 0x20 &&
                   (unsigned char)*m_p < 0x80)
                ++m_p;
            bytes.append(run, m_p - run);
            if (m_p == m_end)
                return fail("unterminated string");
            const unsigned char c = (unsigned char)*m_p;
            if (c == '"') {
                ++m_p;
                out = QString::fromUtf8(bytes);
                return true;
            }
            if (c < 0x20)
                return fail("control character in string");
            if (c >= 0x80) {
                int length = utf8Sequence(reinterpret_cast<const unsigned char*>(m_p),
                                          reinterpret_cast<const unsigned char*>(m_end));
                if (length == 0)
                    return fail("invalid UTF-8");
                bytes.append(m_p, length);
                m_p += length;
                continue;
            }
            // An escape.
            ++m_p;
            if (m_p == m_end)
                return fail("unterminated string");
            const char e = *m_p++;
            switch (e) {
            case '"':
                bytes += '"';
                break;
            case '\\':
                bytes += '\\';
                break;
            case '/':
                bytes += '/';
                break;
            case 'b':
                bytes += '\b';
                break;
            case 'f':
                bytes += '\f';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'u': {
                char32_t unit = 0;
                if (!hex4(unit))
                    return fail("invalid \\u escape");
                if (QChar::isLowSurrogate(unit))
                    return fail("lone surrogate in string");
                if (QChar::isHighSurrogate(unit)) {
                    char32_t low = 0;
                    // The length is tested first so that m_p[0] and m_p[1] lie within the text.
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return fail("lone surrogate in string");
                    m_p += 2;
                    if (!hex4(low) || !QChar::isLowSurrogate(low))
                        return fail("lone surrogate in string");
                    unit = QChar::surrogateToUcs4(char16_t(unit), char16_t(low));
                }
                Utf8::append(bytes, unit);
                break;
            }
            default:
                return fail("invalid escape");
            }
        }
    }

    // The next unread byte. It may equal m_end, so that has to be tested before *m_p is read.
    const char* m_p;
    const char* m_end;
    const char* m_begin;
    // Empty means that nothing has failed yet, which fail() relies on to keep the first message.
    QString m_error;
};

} // namespace

// error may be null; it is written only on failure and otherwise keeps what it held.
std::optional<JSONValue> JsonParser::parse(QByteArrayView text, QString* error)
{
    Parser parser(text);
    auto result = parser.document();
    if (!result && error)
        *error = parser.error();
    return result;
}
