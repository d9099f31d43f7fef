#include "model/SuggestedReplies.h"

#include "base/UnicodeText.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// An alternative shorter or longer than this (in characters as the reader sees them) is not a usable button.
constexpr qsizetype minimumReplyLength = 2;
constexpr qsizetype maximumReplyLength = 48;

// Markdown emphasis and quotes around a question are not part of it. Tabs and line breaks stay.
constexpr QStringView wrapping = u" \"'\u201C\u201D\u2018\u2019*_`";

// Questions that are answered with yes or no, tested as prefixes of the lower-cased question.
const std::array<QString, 19> yesNoOpeners{u"do "_s,    u"does "_s, u"did "_s,   u"is "_s,    u"are "_s,
                                           u"was "_s,   u"were "_s, u"will "_s,  u"would "_s, u"should "_s,
                                           u"shall "_s, u"can "_s,  u"could "_s, u"may "_s,   u"want "_s,
                                           u"have "_s,  u"has "_s,  u"ok "_s,    u"okay "_s};

// Phrases in front of the first alternative that a reply button should not repeat, in the order tried.
const std::array<QString, 11> leadIns{u"do you want me to "_s,
                                      u"would you like me to "_s,
                                      u"want me to "_s,
                                      u"should i "_s,
                                      u"shall i "_s,
                                      u"can i "_s,
                                      u"may i "_s,
                                      u"do i "_s,
                                      u"should we "_s,
                                      u"shall we "_s,
                                      u"do we "_s};

const QString* leadInOf(const QString& lowered)
{
    for (const QString& leadIn : leadIns)
        if (UnicodeText::hasPrefix(lowered, leadIn))
            return &leadIn;
    return nullptr;
}

bool hasUsableLength(const QString& reply)
{
    const qsizetype length = UnicodeText::characterCount(reply);
    return length >= minimumReplyLength && length <= maximumReplyLength;
}

} // namespace

QStringList suggestedReplies(const QString& question)
{
    QString q = UnicodeText::trimmedCharacters(question, wrapping);
    if (!UnicodeText::endsWithCharacter(q, u"?"))
        return {};
    q = UnicodeText::droppingLastCharacter(q);

    const qsizetype split = q.lastIndexOf(u" or "_s, -1, Qt::CaseInsensitive);
    if (split < 0) {
        const QString lowered = UnicodeText::lowercased(q);
        for (const QString& opener : yesNoOpeners)
            if (UnicodeText::hasPrefix(lowered, opener))
                return {u"Yes"_s, u"No"_s};
        return {};
    }

    QString a = UnicodeText::trimmedWhiteSpace(QStringView(q).first(split));
    QString b = UnicodeText::trimmedWhiteSpace(QStringView(q).sliced(split + 4));

    if (UnicodeText::endsWithCharacter(a, u","))
        a = UnicodeText::droppingLastCharacter(a);
    if (const qsizetype colon = a.lastIndexOf(u": "_s); colon >= 0)
        a = a.sliced(colon + 2);
    // "Got it, should I keep …": only the clause that holds the first alternative, unless the comma belongs
    // to a list of alternatives or to the lead-in itself.
    if (const qsizetype comma = a.lastIndexOf(u", "_s);
        comma >= 0 && !a.contains(u" or "_s, Qt::CaseInsensitive) && !leadInOf(UnicodeText::lowercased(a)))
        a = a.sliced(comma + 2);
    if (const QString* leadIn = leadInOf(UnicodeText::lowercased(a)))
        a = a.sliced(leadIn->size());

    a = UnicodeText::capitalizingFirstCharacter(a);
    b = UnicodeText::capitalizingFirstCharacter(b);
    if (!hasUsableLength(a) || !hasUsableLength(b))
        return {};
    if (UnicodeText::equalIgnoringCase(a, b))
        return {};
    return {a, b};
}
