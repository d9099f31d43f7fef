/*
 * Holds the fixed texts in one constant table and hands them out by number, either in plain
 * English or translated into the current language. Both lookups check the number first and then
 * read the same table, so the English entry is also the key under which its translation is found.
 */
#include "agents/hooks/KitText.h"

#include <QCoreApplication>

#include <array>

namespace KitText {

namespace {

// Must equal the context named in each QT_TRANSLATE_NOOP below, or the lookup finds no translation
// and the English text shows.
constexpr const char* translationContext = "KitText";

// The position of an entry is its Id, so the order must follow the enum in the header: ForcePushes
// is 3 and picks the fourth line. A new text needs a line here, an Id at the same place and a
// higher textCount; a missing line would leave a null pointer at the end.
constexpr std::array<const char*, textCount> englishTexts{
    QT_TRANSLATE_NOOP("KitText", "Runs a downloaded script"),
    QT_TRANSLATE_NOOP("KitText", "Runs as administrator"),
    QT_TRANSLATE_NOOP("KitText", "Deletes files"),
    QT_TRANSLATE_NOOP("KitText", "Force-pushes, overwriting remote history"),
    QT_TRANSLATE_NOOP("KitText", "Deletes a remote branch"),
    QT_TRANSLATE_NOOP("KitText", "Discards uncommitted changes"),
    QT_TRANSLATE_NOOP("KitText", "Deletes a branch"),
    QT_TRANSLATE_NOOP("KitText", "Rewrites git history"),
    QT_TRANSLATE_NOOP("KitText", "Deletes data"),
    QT_TRANSLATE_NOOP("KitText", "Runs a database migration"),
    QT_TRANSLATE_NOOP("KitText", "Deploys"),
    QT_TRANSLATE_NOOP("KitText", "Publishes a release"),
    QT_TRANSLATE_NOOP("KitText", "Merges or deletes on GitHub"),
    QT_TRANSLATE_NOOP("KitText", "Erases a disk"),
    QT_TRANSLATE_NOOP("KitText", "Changes permissions recursively"),
    QT_TRANSLATE_NOOP("KitText", "Touches secrets"),
    QT_TRANSLATE_NOOP("KitText", "Calls a paid API"),
    QT_TRANSLATE_NOOP("KitText", "Changes a secrets file"),
    QT_TRANSLATE_NOOP("KitText", "Reads secrets"),
    QT_TRANSLATE_NOOP("KitText", "Run a command"),
    QT_TRANSLATE_NOOP("KitText", "(every occurrence)"),
    QT_TRANSLATE_NOOP("KitText", "Search files"),
    QT_TRANSLATE_NOOP("KitText", "Search the web"),
    QT_TRANSLATE_NOOP("KitText", "Ready for a prompt"),
    QT_TRANSLATE_NOOP("KitText", "Resumed, ready for a prompt"),
    QT_TRANSLATE_NOOP("KitText", "Working"),
    QT_TRANSLATE_NOOP("KitText", "Waiting for your input in the terminal"),
    QT_TRANSLATE_NOOP("KitText", "Finished"),
    QT_TRANSLATE_NOOP("KitText", "Session ended"),
};

} // namespace

QString english(int id)
{
    if (id < 0 || id >= textCount)
        return {};
    return QString::fromUtf8(englishTexts[size_t(id)]);
}

QString localized(int id)
{
    if (id < 0 || id >= textCount)
        return {};
    return QCoreApplication::translate(translationContext, englishTexts[size_t(id)]);
}

} // namespace KitText
