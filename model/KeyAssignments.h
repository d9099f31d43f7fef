#pragma once

#include "base/JSONValue.h"
#include "model/ActionDefinition.h"
#include "model/Profile.h"

#include <QList>
#include <QString>

#include <map>

// How the user rearranged a profile's keys on the phone: per profile, which action a slot shows instead of
// its default. Only overrides are kept; the profile itself never changes. The operations keep two
// invariants (data read from JSON may break them and is coped with): no profile entry is empty, and no
// slot is mapped to its own default action.
struct KeyAssignments {
    using Overrides = std::map<int, QString>; // slot index (0 for the first key) -> action id

    std::map<QString, Overrides> slots{}; // profile id -> overrides

    // The actions shown on the profile's slots, as many as its default actions.
    QList<ActionDefinition> actions(const Profile& profile) const;
    // Puts an action of the profile on a slot; the action's previous slot, if any, takes the slot's action.
    void assign(const QString& actionID, int slot, const Profile& profile);
    // Returns a slot to its default action, which also leaves any slot it had been swapped to.
    void reset(int slot, const Profile& profile);
    // Removes all of the profile's overrides.
    void reset(const Profile& profile);
    bool isCustomized(const Profile& profile) const;
    bool isCustomized(int slot, const Profile& profile) const;

    static KeyAssignments fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const KeyAssignments&) const = default;

private:
    Overrides overrides(const Profile& profile) const;
    void store(const Profile& profile, Overrides overrides);
};
