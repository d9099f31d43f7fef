#pragma once

#include <QString>
#include <QStringView>

// Text as a reader sees it: lengths, first and last characters in grapheme clusters (so "é" written as "e"
// plus a combining accent is one character), full Unicode case mapping, and the two white-space sets the
// records trim. Qt Core only.
namespace UnicodeText {

// The number of grapheme clusters.
qsizetype characterCount(QStringView text);
// The first count grapheme clusters (the whole text when it has no more).
QStringView firstCharacters(QStringView text, qsizetype count);
// The number of bytes the text takes in UTF-8 (a lone surrogate counts as the 3 bytes of its replacement).
qsizetype utf8Size(QStringView text);
// The longest run of whole grapheme clusters from the start that fits in this many bytes of UTF-8.
QStringView firstCharactersWithin(QStringView text, qsizetype utf8Bytes);
// The first / last grapheme cluster, empty for an empty text.
QStringView firstCharacter(QStringView text);
QStringView lastCharacter(QStringView text);
// Whether the text ends with exactly this one character, a whole grapheme cluster ("?" followed by a
// combining mark does not end with "?").
bool endsWithCharacter(QStringView text, QStringView character);
// Whether the text starts with prefix and the prefix ends on a character boundary.
bool hasPrefix(QStringView text, QStringView prefix);
// The text without its last grapheme cluster.
QString droppingLastCharacter(QStringView text);
// The first grapheme cluster upper-cased (full mapping: "ß" becomes "SS"), the rest unchanged.
QString capitalizingFirstCharacter(QStringView text);

// Full Unicode lower-casing, the same for every locale.
QString lowercased(QStringView text);
// Equal after full lower-casing.
bool equalIgnoringCase(QStringView a, QStringView b);

// Trims Unicode white space and line breaks (the White_Space property).
QString trimmedWhiteSpaceAndLineBreaks(QStringView text);
// Trims spaces of every kind (general category Zs) and tabs, but no line breaks.
QString trimmedWhiteSpace(QStringView text);
// Trims every UTF-16 unit found in characters (a set of characters of the basic plane) from both ends.
QString trimmedCharacters(QStringView text, QStringView characters);

} // namespace UnicodeText
