#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QTranslator>

// The user interface's own texts: English source texts are the keys, looked up through tr() in the "Pallisor"
// context. Counted texts use "%n" with a "(s)" on the noun, which the English plural translator turns into
// "1 allow rule" or "3 allow rules"; another language's translator would give its own forms.
namespace UiText {

QString tr(const char* source, int n = -1);

// "now", "5 minutes ago", "3 hours ago", "yesterday", "4 days ago", then the date itself, for a time that
// is the given amount before now (a time in the future reads "now").
QString relativeDate(const QDateTime& time, const QDateTime& now);

// Picks the English singular or plural of every counted text; installed once by the application (and the
// tests) so that the English source texts read right without a compiled catalogue.
class EnglishPlurals : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override;

    // Installs one translator on the running application; later calls do nothing.
    static void install();
};

} // namespace UiText
