/*
 * Works out which action each key slot of a profile shows, storing only the differences from the
 * profile's defaults. Changes follow one path: overrides hands out a copy, assign or reset edits
 * it, and store puts it back or drops the profile once nothing differs. actions lays the overrides
 * over the defaults, and both assign and the test for a single slot build on its result.
 */
#include "model/KeyAssignments.h"

#include "base/JsonReader.h"

#include <limits>

namespace {

// Searches the default actions before the extra ones, so an id found in both gives the default.
// The pointer leads into the profile and holds only while that stays alive and unchanged.
const ActionDefinition* candidate(const Profile& profile, const QString& id)
{
    for (const ActionDefinition& action : profile.actions)
        if (action.id == id)
            return &action;
    for (const ActionDefinition& action : profile.more)
        if (action.id == id)
            return &action;
    return nullptr;
}

bool isSlotOf(const Profile& profile, int slot)
{
    return slot >= 0 && slot < profile.actions.size();
}

// A slot name is a decimal integer with an optional sign, as the phone writes it.
std::optional<int> slotIndex(const QString& name)
{
    QStringView digits(name);
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    // Checked by hand because toLongLong also accepts surrounding spaces. "+3" gives 3, while "-"
    // and "3a" give nothing.
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = name.toLongLong(&ok);
    // 3000000000 parses as a 64-bit number but doesn't fit an int, so it gives nothing instead of
    // a wrapped slot.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

} // namespace

KeyAssignments::Overrides KeyAssignments::overrides(const Profile& profile) const
{
    const auto found = slots.find(profile.id);
    return found == slots.end() ? Overrides() : found->second;
}

void KeyAssignments::store(const Profile& profile, Overrides overrides)
{
    if (overrides.empty())
        slots.erase(profile.id);
    else
        slots[profile.id] = std::move(overrides);
}

QList<ActionDefinition> KeyAssignments::actions(const Profile& profile) const
{
    const Overrides o = overrides(profile);
    QList<ActionDefinition> shown;
    shown.reserve(profile.actions.size());
    for (int i = 0; i < profile.actions.size(); ++i) {
        const auto entry = o.find(i);
        // An override whose action the profile doesn't have shows the slot's default, yet it stays
        // stored.
        const ActionDefinition* chosen = entry == o.end() ? nullptr : candidate(profile, entry->second);
        shown.append(chosen ? *chosen : profile.actions[i]);
    }
    return shown;
}

void KeyAssignments::assign(const QString& actionID, int slot, const Profile& profile)
{
    if (!isSlotOf(profile, slot) || !candidate(profile, actionID))
        return;
    // With defaults A, B, C, assigning C to slot 0 finds C at slot 2, stores A there and C at slot
    // 0, and shows C, B, A. Assigning A to slot 0 then stores both defaults, which the clean-up
    // removes, so the profile's entry goes too. An action not shown on a key swaps with nothing
    // and just replaces the slot's action.
    const QList<ActionDefinition> shown = actions(profile);
    Overrides o = overrides(profile);
    for (int j = 0; j < shown.size(); ++j) {
        if (shown[j].id == actionID) {
            if (j != slot)
                o[j] = shown[slot].id; // the two keys swap places
            break;
        }
    }
    o[slot] = actionID;
    // Entries for slots beyond the defaults (left over from a longer profile) have no default to equal.
    std::erase_if(o, [&](const auto& entry) {
        return isSlotOf(profile, entry.first) && profile.actions[entry.first].id == entry.second;
    });
    store(profile, std::move(o));
}

void KeyAssignments::reset(int slot, const Profile& profile)
{
    if (!slots.contains(profile.id) || !isSlotOf(profile, slot))
        return;
    const QString defaultID = profile.actions[slot].id;
    Overrides o = overrides(profile);
    o.erase(slot);
    // The slot's default may be sitting on another key and would then show twice. From C, B, A,
    // resetting slot 0 drops its own entry and the one that put A on slot 2, giving A, B, C.
    std::erase_if(o, [&](const auto& entry) { return entry.second == defaultID; });
    store(profile, std::move(o));
}

void KeyAssignments::reset(const Profile& profile)
{
    slots.erase(profile.id);
}

bool KeyAssignments::isCustomized(const Profile& profile) const
{
    const auto found = slots.find(profile.id);
    // Being found isn't enough, as fromJson also keeps a profile whose object of slots is empty.
    return found != slots.end() && !found->second.empty();
}

bool KeyAssignments::isCustomized(int slot, const Profile& profile) const
{
    if (!isSlotOf(profile, slot))
        return false;
    // Compares what is shown, so an override that fell back to the default doesn't count.
    return actions(profile)[slot].id != profile.actions[slot].id;
}

KeyAssignments KeyAssignments::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader in(value, path);
    const QString slotsPath = in.pathOf(QStringLiteral("slots"));
    KeyAssignments assignments;
    for (const auto& [profileID, entries] :
         JsonReader::objectValue(in.required(QStringLiteral("slots")), slotsPath)) {
        const QString profilePath = slotsPath + u'.' + profileID;
        Overrides o;
        for (const auto& [name, actionID] : JsonReader::objectValue(entries, profilePath)) {
            const QString slotPath = profilePath + u'.' + name;
            const std::optional<int> slot = slotIndex(name);
            // fail must not return, since the slot is dereferenced right after.
            if (!slot)
                JsonReader::fail(DecodeError::Kind::DataCorrupted, slotPath,
                                 QStringLiteral("Expected Int key but found String key instead."));
            // "1" and "+1" name the same slot; the one visited later wins.
            o[*slot] = JsonReader::stringValue(actionID, slotPath);
        }
        assignments.slots[profileID] = std::move(o);
    }
    return assignments;
}

JSONValue KeyAssignments::toJson() const
{
    JSONValue::Object profiles;
    for (const auto& [profileID, o] : slots) {
        JSONValue::Object entries;
        for (const auto& [slot, actionID] : o)
            entries[QString::number(slot)] = actionID;
        profiles[profileID] = entries;
    }
    return JSONValue::Object{{QStringLiteral("slots"), profiles}};
}
