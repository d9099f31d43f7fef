/*
 * Counts, cuts, compares and trims text without splitting what a reader sees as one character.
 * Counting and cutting walk the grapheme boundaries, so a letter with its combining accent stays
 * whole, while sizes and positions remain in UTF-16 units. Functions that return a view point into
 * the caller's text, which must outlive it; those that return a QString hand out a copy.
 */
#include "base/UnicodeText.h"

#include <QTextBoundaryFinder>

namespace UnicodeText {

namespace {

bool isBoundary(QStringView text, qsizetype position)
{
    // Both ends count as boundaries, so an empty prefix or the whole text always passes.
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    return finder.isAtBoundary();
}

bool isSpaceOrTab(QChar c)
{
    // Covers the no-break space as well, but no line breaks.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

template <typename Predicate>
QString trimmed(QStringView text, Predicate trims)
{
    // If everything is trimmed, begin meets end and the second loop doesn't run, which leaves the
    // empty text.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trims(text[begin]))
        ++begin;
    while (end > begin && trims(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

} // namespace

qsizetype characterCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    // The finder starts at 0 and each step lands on the end of one character, so the steps are the
    // count.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QStringView firstCharacters(QStringView text, qsizetype count)
{
    if (text.isEmpty() || count <= 0)
        return text.first(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // Fewer characters than asked for: end already stands at the end of the text.
        if (next == -1)
            break;
        end = next;
    }
    return text.first(end);
}

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            // The pair's second half is already counted in the 4 bytes.
            ++i;
        } else {
            // Also reached by a lone surrogate, which takes 3 bytes like the replacement character
            // written for it.
            bytes += 3;
        }
    }
    return bytes;
}

QStringView firstCharactersWithin(QStringView text, qsizetype utf8Bytes)
{
    if (utf8Size(text) <= utf8Bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    qsizetype bytes = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        // Adds whole characters only: for "aé€" and a limit of 5 the sum goes 1, 3, 6, so the
        // result is "aé".
        bytes += utf8Size(text.sliced(end, next - end));
        if (bytes > utf8Bytes)
            break;
        end = next;
    }
    return text.first(end);
}

QStringView firstCharacter(QStringView text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    return text.first(finder.toNextBoundary());
}

QStringView lastCharacter(QStringView text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toEnd();
    return text.sliced(finder.toPreviousBoundary());
}

bool endsWithCharacter(QStringView text, QStringView character)
{
    // Compares whole characters: a text ending in carriage return and line feed doesn't end with a
    // line feed alone.
    return lastCharacter(text) == character;
}

bool hasPrefix(QStringView text, QStringView prefix)
{
    // The boundary check refuses "e" as a prefix of "e" plus a combining accent.
    return text.startsWith(prefix) && isBoundary(text, prefix.size());
}

QString droppingLastCharacter(QStringView text)
{
    // For the empty text the last character has size 0, so nothing is cut.
    return text.chopped(lastCharacter(text).size()).toString();
}

QString capitalizingFirstCharacter(QStringView text)
{
    const QStringView first = firstCharacter(text);
    // Upper-casing can lengthen the text: "ß" becomes "SS". The rest is therefore taken by the
    // original character's size.
    return first.toString().toUpper() + text.sliced(first.size()).toString();
}

QString lowercased(QStringView text)
{
    return text.toString().toLower();
}

bool equalIgnoringCase(QStringView a, QStringView b)
{
    return lowercased(a) == lowercased(b);
}

QString trimmedWhiteSpaceAndLineBreaks(QStringView text)
{
    // QChar::isSpace is exactly Unicode's White_Space: the separators plus tab, line feed, vertical tab,
    // form feed, carriage return and next line.
    return trimmed(text, [](QChar c) { return c.isSpace(); });
}

QString trimmedWhiteSpace(QStringView text)
{
    return trimmed(text, isSpaceOrTab);
}

QString trimmedCharacters(QStringView text, QStringView characters)
{
    return trimmed(text, [&](QChar c) { return characters.contains(c); });
}

} // namespace UnicodeText
