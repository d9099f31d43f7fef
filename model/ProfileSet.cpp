/*
 * Chooses the profile for the frontmost window, looks up profiles and actions by identifier, and
 * loads the built-in set. The lookups walk the lists in order and return copies, so list order
 * decides between duplicates and a result does not depend on the set staying alive. The built-in
 * set takes the same route as any other: presetsJson supplies the text, decodePresets runs it
 * through fromJson, and presets keeps the result.
 */
#include "model/ProfileSet.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"
#include "model/PresetsData.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcProfiles, "pallisor.models.profiles")

namespace {

// Case folding and composition make "STANDUP" match "standup" and a decomposed "é" match a precomposed one.
QString comparable(const QString& text)
{
    // Folding can leave a sequence that is no longer composed, hence the second composition;
    // without it two equal texts could still differ in form.
    return text.normalized(QString::NormalizationForm_C)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

// Runs once, from presets(), so an empty set returned after a failure stays in use until the
// program ends; it is not retried.
ProfileSet decodePresets()
{
    auto decoded = decodeJson<ProfileSet>(ProfileSet::presetsJson());
    if (decoded)
        return *decoded.value;
    // The tests decode the compiled-in set, so this only happens to a broken build; keep running with no
    // built-in profiles rather than crash, and say why.
    qCCritical(lcProfiles) << "The built-in profiles do not decode:" << decoded.error.text();
    return ProfileSet{};
}

} // namespace

bool windowTitleContains(const QString& title, const QString& pattern)
{
    // QString::contains is true for an empty argument, so without this check an empty pattern
    // would claim every window.
    if (pattern.isEmpty())
        return false;
    return comparable(title).contains(comparable(pattern));
}

std::optional<Profile> ProfileSet::profile(const std::optional<QString>& id) const
{
    if (!id)
        return std::nullopt;
    for (const Profile& candidate : profiles)
        if (candidate.id == *id)
            return candidate;
    return std::nullopt;
}

std::optional<Profile> ProfileSet::profileFor(const std::optional<QString>& bundleID,
                                              const std::optional<QString>& windowTitle) const
{
    // Points into profiles, which this const method does not change; the profile is copied only on
    // return.
    const Profile* titleMatch = nullptr;
    if (windowTitle) {
        // The first profile with any matching pattern wins, however short that pattern is; a
        // longer match in a later profile is not preferred.
        for (const Profile& candidate : profiles) {
            const auto& patterns = candidate.matchWindowTitles;
            if (std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
                    return windowTitleContains(*windowTitle, pattern);
                })) {
                titleMatch = &candidate;
                break;
            }
        }
    }
    const Profile* bundleMatch = nullptr;
    if (bundleID) {
        for (const Profile& candidate : profiles) {
            if (candidate.matchBundleIDs.contains(*bundleID)) {
                bundleMatch = &candidate;
                break;
            }
        }
    }
    // A bundle match normally beats a title match. With a browser profile that yields and a title
    // matching a meeting profile, the meeting profile is returned; without the flag, the
    // browser's. Only the first title match counts: when that is the browser's own profile, a
    // later profile matching the same title is not tried.
    if (bundleMatch) {
        // A browser's profile lets a meeting running in one of its windows take over.
        if (bundleMatch->yieldsToWindowTitles && titleMatch && titleMatch->id != bundleMatch->id)
            return *titleMatch;
        return *bundleMatch;
    }
    if (titleMatch)
        return *titleMatch;
    return std::nullopt;
}

std::optional<ActionDefinition> ProfileSet::action(const QString& id) const
{
    // Returns a pointer into the list it is given, so it must be passed a list that outlives the
    // call. That holds for the members searched below, but availableActions() builds a temporary
    // list and would leave the pointer dangling.
    const auto find = [&](const QList<ActionDefinition>& list) -> const ActionDefinition* {
        for (const ActionDefinition& candidate : list)
            if (candidate.id == id)
                return &candidate;
        return nullptr;
    };
    if (const ActionDefinition* found = find(system))
        return *found;
    for (const Profile& candidate : profiles) {
        if (const ActionDefinition* found = find(candidate.actions))
            return *found;
        if (const ActionDefinition* found = find(candidate.more))
            return *found;
    }
    return std::nullopt;
}

const ProfileSet& ProfileSet::presets()
{
    // A function-local static: the first caller decodes, concurrent first callers wait for it.
    static const ProfileSet set = decodePresets();
    return set;
}

QByteArrayView ProfileSet::presetsJson()
{
    return QByteArrayView(PresetsData::json);
}

ProfileSet ProfileSet::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader in(value, path);
    ProfileSet set;
    set.version = in.int64(QStringLiteral("version"));
    set.profiles = in.list<Profile>(QStringLiteral("profiles"), &Profile::fromJson);
    set.system = in.list<ActionDefinition>(QStringLiteral("system"), &ActionDefinition::fromJson);
    set.platform = in.optionalEnumeration<HostPlatform>(QStringLiteral("platform"));
    return set;
}

JSONValue ProfileSet::toJson() const
{
    JSONValue::Object out{
        {QStringLiteral("version"), version},
        {QStringLiteral("profiles"), listToJson(profiles)},
        {QStringLiteral("system"), listToJson(system)},
    };
    // Written only when known, so that an absent platform reads back as absent.
    if (platform)
        out[QStringLiteral("platform")] = enumText(*platform);
    return out;
}
