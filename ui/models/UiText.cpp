/*
 * Looks up the interface's texts, words past times, and supplies English plurals through a
 * translator installed on the application. Counted texts need that translator, or the "(s)" stays
 * in them.
 */
#include "ui/models/UiText.h"

#include <QLocale>

namespace UiText {

namespace {

constexpr auto context = "Pallisor";
constexpr qint64 minute = 60;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;
constexpr qint64 lastDayCounted = 7; // "6 days ago"; a week or more shows the date

} // namespace

QString tr(const char* source, int n)
{
    return QCoreApplication::translate(context, source, nullptr, n);
}

QString relativeDate(const QDateTime& time, const QDateTime& now)
{
    const qint64 seconds = time.secsTo(now);
    if (seconds < minute)
        return tr("now");
    if (seconds < hour)
        return tr("%n minute(s) ago", int(seconds / minute));
    const QDate today = now.toLocalTime().date();
    const QDate then = time.toLocalTime().date();
    // Counts calendar days in local time, not spans of 24 hours: 23:00 seen from 09:00 the next
    // morning is ten hours ago but reads "yesterday".
    const qint64 days = then.daysTo(today);
    if (seconds < day && days == 0)
        return tr("%n hour(s) ago", int(seconds / hour));
    if (days <= 1)
        return tr("yesterday");
    if (days < lastDayCounted)
        return tr("%n day(s) ago", int(days));
    return QLocale().toString(then, QLocale::ShortFormat);
}

QString EnglishPlurals::translate(const char* context, const char* sourceText, const char*, int n) const
{
    Q_UNUSED(context);
    // An empty result makes Qt fall back to the source text, which suits uncounted texts, where n
    // is -1. Qt itself fills in "%n" afterwards.
    if (n < 0 || !sourceText)
        return {};
    QString text = QString::fromUtf8(sourceText);
    if (!text.contains(QLatin1String("(s)")))
        return {};
    text.replace(QLatin1String("(s)"), n == 1 ? QString() : QStringLiteral("s"));
    return text;
}

void EnglishPlurals::install()
{
    static EnglishPlurals* installed = nullptr;
    // Without an application nothing is recorded, so a later call can still install it. The
    // application owns the translator as its parent.
    if (installed || !QCoreApplication::instance())
        return;
    installed = new EnglishPlurals(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

} // namespace UiText
