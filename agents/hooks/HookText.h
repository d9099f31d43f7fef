#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Small text routines shared by the shell rules and the hook mapper. "Characters" are user-perceived
// characters (grapheme clusters), so a clipped text never ends inside an emoji or a letter with its accents.
namespace HookText {

// Line feed, vertical tab, form feed, carriage return, next line, line separator, paragraph separator.
bool isLineBreak(QChar c);

// Trims spaces and tabs from both ends.
QString trimSpacesTabs(QStringView text);
// Trims spaces, tabs and line breaks from both ends.
QString trimSpacesTabsBreaks(QStringView text);

// The pieces between line breaks, empty pieces dropped.
QStringList nonEmptyLines(QStringView text);

// The number of grapheme clusters in the text.
qsizetype characterCount(QStringView text);
// The first count grapheme clusters of the text (the whole text when it has fewer).
QString leadingCharacters(QStringView text, qsizetype count);

} // namespace HookText
