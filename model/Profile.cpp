/*
 * Converts profiles and their tab controls to and from JSON. Reading is lenient about the optional
 * keys and fills in defaults, while writing spells those defaults out, so a profile read from a
 * short text is written back longer but reads as an equal value. Nested values get their own path,
 * which lets a problem inside them be located.
 */
#include "model/Profile.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"

TabControl TabControl::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader in(value, path);
    TabControl tabs;
    tabs.next = in.string(QStringLiteral("next"));
    tabs.previous = in.string(QStringLiteral("previous"));
    tabs.label = in.optionalString(QStringLiteral("label"));
    return tabs;
}

JSONValue TabControl::toJson() const
{
    JSONValue::Object out{{QStringLiteral("next"), next}, {QStringLiteral("previous"), previous}};
    // An absent label leaves the key out entirely; it is not written as an empty text, which would
    // read back as a present label.
    if (label)
        out[QStringLiteral("label")] = *label;
    return out;
}

Profile Profile::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader in(value, path);
    Profile profile;
    profile.id = in.string(QStringLiteral("id"));
    profile.name = in.string(QStringLiteral("name"));
    profile.symbol = in.string(QStringLiteral("symbol"));
    // A missing list becomes an empty one, and an empty list matches nothing in
    // ProfileSet::profileFor, so a profile without either match list is never chosen there.
    profile.matchBundleIDs = in.optionalStrings(QStringLiteral("matchBundleIDs")).value_or(QStringList());
    profile.matchWindowTitles =
        in.optionalStrings(QStringLiteral("matchWindowTitles")).value_or(QStringList());
    profile.actions = in.list<ActionDefinition>(QStringLiteral("actions"), &ActionDefinition::fromJson);
    profile.more = in.optionalList<ActionDefinition>(QStringLiteral("more"), &ActionDefinition::fromJson)
                       .value_or(QList<ActionDefinition>());
    profile.isMeeting = in.optionalBoolean(QStringLiteral("isMeeting")).value_or(false);
    profile.yieldsToWindowTitles = in.optionalBoolean(QStringLiteral("yieldsToWindowTitles")).value_or(false);
    if (const JSONValue* tabs = in.find(QStringLiteral("tabs")))
        profile.tabs = TabControl::fromJson(*tabs, in.pathOf(QStringLiteral("tabs")));
    return profile;
}

JSONValue Profile::toJson() const
{
    JSONValue::Object out{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("matchBundleIDs"), stringListToJson(matchBundleIDs)},
        {QStringLiteral("matchWindowTitles"), stringListToJson(matchWindowTitles)},
        {QStringLiteral("actions"), listToJson(actions)},
        {QStringLiteral("more"), listToJson(more)},
        {QStringLiteral("isMeeting"), isMeeting},
        {QStringLiteral("yieldsToWindowTitles"), yieldsToWindowTitles},
    };
    // Left out when absent, which is the case the find in fromJson turns back into no tabs.
    if (tabs)
        out[QStringLiteral("tabs")] = tabs->toJson();
    return out;
}
