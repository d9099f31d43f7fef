/*
 * Renders a keystroke step as readable text and converts steps to and from JSON. chordDisplay puts
 * the held modifiers in a fixed order and leaves the key itself to keyText, which serves both
 * platforms from one table. The JSON side handles the fields without regard to kind, so a delay
 * step keeps a key it has no use for.
 */
#include "model/ActionStep.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"

namespace {

// One key name and its text on each platform. The columns can disagree on a word: "delete" shows
// as Backspace on a PC, where "forwarddelete" shows as Delete.
struct KeyDisplay {
    const char16_t* name;
    const char16_t* mac;
    const char16_t* pc;
};

// Names are matched exactly: "Return" is not "return" and falls through to upper-casing.
constexpr KeyDisplay keyDisplays[] = {
    {u"return", u"\u21A9", u"Enter"},
    {u"enter", u"\u2305", u"Enter"},
    {u"tab", u"\u21E5", u"Tab"},
    {u"space", u"Space", u"Space"},
    {u"delete", u"\u232B", u"Backspace"},
    {u"backspace", u"\u232B", u"Backspace"},
    {u"forwarddelete", u"\u2326", u"Delete"},
    {u"escape", u"\u238B", u"Esc"},
    {u"esc", u"\u238B", u"Esc"},
    {u"left", u"\u2190", u"\u2190"},
    {u"right", u"\u2192", u"\u2192"},
    {u"up", u"\u2191", u"\u2191"},
    {u"down", u"\u2193", u"\u2193"},
    {u"home", u"\u2196", u"Home"},
    {u"end", u"\u2198", u"End"},
    {u"pageup", u"\u21DE", u"PgUp"},
    {u"pagedown", u"\u21DF", u"PgDn"},
};

// The first row with the same name wins. A name without a row is upper-cased, so "s" shows as "S"
// and "f5" as "F5".
QString keyText(const QString& key, HostPlatform platform)
{
    for (const KeyDisplay& entry : keyDisplays)
        if (key == QStringView(entry.name))
            return QString::fromUtf16(platform == HostPlatform::macos ? entry.mac : entry.pc);
    return key.toUpper();
}

} // namespace

std::optional<QString> ActionStep::chordDisplay(HostPlatform platform) const
{
    if (kind != Kind::keystroke || !key)
        return std::nullopt;
    // Absent and empty modifiers look the same here: the key is shown alone.
    const QList<Modifier> held = modifiers.value_or(QList<Modifier>());
    const auto has = [&](Modifier m) { return held.contains(m); };

    // Asking for each modifier in turn, rather than walking the list, fixes the order and shows a
    // repeated modifier once. Command, control and function with "left" give "fn ⌃⌘←" here and
    // "Ctrl+Win+←" below.
    if (platform == HostPlatform::macos) {
        QString text;
        if (has(Modifier::function))
            text += u"fn ";
        if (has(Modifier::control))
            text += u'\u2303';
        if (has(Modifier::option))
            text += u'\u2325';
        if (has(Modifier::shift))
            text += u'\u21E7';
        if (has(Modifier::command))
            text += u'\u2318';
        return text + keyText(*key, platform);
    }

    // A PC has no fn key to show.
    QStringList parts;
    if (has(Modifier::control))
        parts << QStringLiteral("Ctrl");
    if (has(Modifier::option))
        parts << QStringLiteral("Alt");
    if (has(Modifier::shift))
        parts << QStringLiteral("Shift");
    if (has(Modifier::command))
        parts << QStringLiteral("Win");
    parts << keyText(*key, platform);
    return parts.join(u'+');
}

ActionStep ActionStep::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader in(value, path);
    ActionStep step;
    step.kind = in.enumeration<Kind>(QStringLiteral("kind"));
    step.value = in.optionalString(QStringLiteral("value"));
    step.key = in.optionalString(QStringLiteral("key"));
    step.modifiers = in.optionalList<Modifier>(QStringLiteral("modifiers"), &JsonReader::enumValue<Modifier>);
    step.menuPath = in.optionalStrings(QStringLiteral("menuPath"));
    return step;
}

JSONValue ActionStep::toJson() const
{
    JSONValue::Object out{{QStringLiteral("kind"), enumText(kind)}};
    if (value)
        out[QStringLiteral("value")] = *value;
    if (key)
        out[QStringLiteral("key")] = *key;
    // An empty list is written too, as an empty array, which keeps it apart from an absent one
    // when read back.
    if (modifiers)
        out[QStringLiteral("modifiers")] = enumListToJson(*modifiers);
    if (menuPath)
        out[QStringLiteral("menuPath")] = stringListToJson(*menuPath);
    return out;
}
