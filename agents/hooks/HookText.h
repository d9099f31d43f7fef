#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Small text routines of the shell rules and the hook mapper, on top of the kit's UnicodeText. "Characters"
// are grapheme clusters, so a clipped text never ends inside an emoji or a letter with its accents.
namespace HookText {

// Line feed, vertical tab, form feed, carriage return, next line, line separator, paragraph separator.
inline constexpr QStringView lineBreaks = u"\n\v\f\r\u0085\u2028\u2029";
inline constexpr QStringView spacesTabs = u" \t";
inline constexpr QStringView spacesTabsBreaks = u" \t\n\v\f\r\u0085\u2028\u2029";

inline bool isLineBreak(QChar c)
{
    return lineBreaks.contains(c);
}

// Trims spaces and tabs from both ends.
QString trimSpacesTabs(QStringView text);
// Trims spaces, tabs and line breaks from both ends.
QString trimSpacesTabsBreaks(QStringView text);

// The pieces between line breaks, empty pieces dropped.
QStringList nonEmptyLines(QStringView text);

// The first count grapheme clusters of the text (the whole text when it has fewer).
QString leadingCharacters(QStringView text, qsizetype count);

// The first non-empty line, trimmed of spaces and tabs; longer than limit characters, its first limit - 1
// characters and "…". Every text the phone shows in one line goes through this.
QString clipFirstLine(QStringView text, qsizetype limit);

} // namespace HookText
