/*
 * Derives a tab title from a raw window title, and converts a MacContext to and from JSON.
 * tabTitleFromWindow trims the title, gathers lower-cased application names, has cutBeforeAppName
 * drop everything from the first piece that mentions one, and refuses a result that is itself just
 * a name. The JSON functions are tied together only by their key strings, so a key must be spelled
 * alike in both.
 */
#include "model/MacContext.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"
#include "base/UnicodeText.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Browsers and design tools whose name stands in their windows' titles whichever application shows them.
const std::array<QString, 4> knownAppNames{u"Google Chrome"_s, u"Mozilla Firefox"_s, u"Figma"_s, u"Safari"_s};
// Tried in this order: en dash, em dash, hyphen-minus, each with a space on both sides.
const std::array<QString, 3> titleSeparators{u" \u2013 "_s, u" \u2014 "_s, u" - "_s};

// Pieces 0 … i−1 of the first separator whose piece i (from the second on) mentions one of the names.
std::optional<QString> cutBeforeAppName(const QString& title, const QStringList& names)
{
    for (const QString& separator : titleSeparators) {
        const QStringList pieces = title.split(separator, Qt::KeepEmptyParts);
        // Starting at 1 keeps a title that opens with the name whole, as in "Figma - Draft".
        // "Draft – Figma – Google Chrome" splits into three pieces, and piece 1 already mentions a
        // name, so the result is "Draft". Containing the name is enough, so "Google Chrome (Work)"
        // counts too. The names must arrive lower-cased, as only the piece is lowered here.
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            const QString piece = UnicodeText::lowercased(pieces[i]);
            for (const QString& name : names)
                if (piece.contains(name))
                    return pieces.first(i).join(separator);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> MacContext::tabTitleFromWindow(const std::optional<QString>& windowTitle,
                                                      const std::optional<QString>& appName)
{
    if (!windowTitle)
        return std::nullopt;
    const QString title = UnicodeText::trimmedWhiteSpaceAndLineBreaks(*windowTitle);
    if (title.isEmpty())
        return std::nullopt;

    QStringList names;
    if (appName)
        names << UnicodeText::lowercased(*appName);
    for (const QString& known : knownAppNames)
        names << UnicodeText::lowercased(known);
    // Every string contains the empty string, so an empty application name would cut any title at
    // its first separator.
    names.removeAll(QString());

    const QString result =
        UnicodeText::trimmedWhiteSpaceAndLineBreaks(cutBeforeAppName(title, names).value_or(title));
    // "Safari – Google Chrome" is cut to "Safari", which names an application and not a page, so
    // it gives no title.
    if (result.isEmpty() || names.contains(UnicodeText::lowercased(result)))
        return std::nullopt;
    return result;
}

MacContext MacContext::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    MacContext context;
    context.macName = r.string(u"macName"_s);
    context.frontmostBundleID = r.optionalString(u"frontmostBundleID"_s);
    context.frontmostAppName = r.optionalString(u"frontmostAppName"_s);
    context.activeProfileID = r.optionalString(u"activeProfileID"_s);
    if (const JSONValue* meeting = r.find(u"meeting"_s))
        context.meeting = MeetingState::fromJson(*meeting, r.pathOf(u"meeting"_s));
    const QString statesPath = r.pathOf(u"actionStates"_s);
    // The path names the single entry, so a bad value under "system.muted" is reported at a path
    // ending in "actionStates.system.muted".
    for (const auto& [name, state] : JsonReader::objectValue(r.required(u"actionStates"_s), statesPath))
        context.actionStates.insert(name, JsonReader::boolValue(state, statesPath + u'.' + name));
    context.accessibilityGranted = r.boolean(u"accessibilityGranted"_s);
    context.nextEvent = r.optionalString(u"nextEvent"_s);
    context.appIcon = r.optionalBytes(u"appIcon"_s);
    // The conversion to OutputVolume turns a number that is not finite into an absent volume.
    context.outputVolume = r.optionalNumber(u"outputVolume"_s);
    context.tabTitle = r.optionalString(u"tabTitle"_s);
    return context;
}

JSONValue MacContext::toJson() const
{
    return JsonObjectBuilder()
        .add(u"macName"_s, macName)
        .add(u"frontmostBundleID"_s, frontmostBundleID)
        .add(u"frontmostAppName"_s, frontmostAppName)
        .add(u"activeProfileID"_s, activeProfileID)
        .add(u"meeting"_s, meeting)
        .add(u"actionStates"_s, actionStates)
        .add(u"accessibilityGranted"_s, accessibilityGranted)
        .add(u"nextEvent"_s, nextEvent)
        .add(u"appIcon"_s, appIcon)
        .add(u"outputVolume"_s, outputVolume.toOptional())
        .add(u"tabTitle"_s, tabTitle);
}
