#include "agents/hooks/HookText.h"

#include "base/UnicodeText.h"

namespace HookText {

QString trimSpacesTabs(QStringView text)
{
    return UnicodeText::trimmedCharacters(text, spacesTabs);
}

QString trimSpacesTabsBreaks(QStringView text)
{
    return UnicodeText::trimmedCharacters(text, spacesTabsBreaks);
}

QStringList nonEmptyLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text[i])) {
            if (i > start)
                lines.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    return lines;
}

QString leadingCharacters(QStringView text, qsizetype count)
{
    return UnicodeText::firstCharacters(text, count).toString();
}

QString clipFirstLine(QStringView text, qsizetype limit)
{
    const QStringList lines = nonEmptyLines(text);
    const QString line = trimSpacesTabs(lines.isEmpty() ? QStringView() : QStringView(lines.first()));
    if (UnicodeText::characterCount(line) <= limit)
        return line;
    return leadingCharacters(line, limit - 1) + u'\u2026';
}

} // namespace HookText
