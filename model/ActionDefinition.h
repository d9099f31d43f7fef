#pragma once

#include "base/EnumText.h"
#include "base/JSONValue.h"
#include "model/ActionStep.h"

#include <QList>
#include <QString>

#include <array>
#include <map>
#include <optional>

// What the phone must ask of the user before it sends a press.
enum class ActionConfirmation { none, confirm, hold };

template <>
struct EnumNames<ActionConfirmation> {
    static constexpr std::array names{std::pair{ActionConfirmation::none, std::string_view("none")},
                                      std::pair{ActionConfirmation::confirm, std::string_view("confirm")},
                                      std::pair{ActionConfirmation::hold, std::string_view("hold")}};
};

// One key: how it looks on the phone (with an optional second look while a Mac state is on) and the steps
// the Mac runs when it is pressed, optionally replaced per frontmost application.
struct ActionDefinition {
    QString id{};
    QString title{};
    QString symbol{};
    ActionConfirmation confirmation = ActionConfirmation::none;
    std::optional<QString> scopeLabel{};
    std::optional<QString> stateKey{}; // an entry of the Mac context's action states, e.g. "system.muted"
    std::optional<QString> onTitle{};
    std::optional<QString> onSymbol{};
    QList<ActionStep> steps{};
    std::optional<std::map<QString, QList<ActionStep>>> variants{}; // bundle id -> steps replacing `steps`
    bool verified = false;
    bool prominent = false;

    // The steps to run while the given application is frontmost: its variant when there is one (matched
    // exactly, and even when that list is empty), else `steps`.
    const QList<ActionStep>& stepsFor(const std::optional<QString>& bundleID) const;
    // True when any step of `steps` or of a variant needs the accessibility interface.
    bool requiresAccessibility() const;

    static ActionDefinition fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;

    bool operator==(const ActionDefinition&) const = default;
};
