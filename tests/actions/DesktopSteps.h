/*
 * Builds single steps for test actions, setting just the fields given and leaving the others at
 * their defaults, so that a missing value can be told from an empty one.
 */
#pragma once

#include "model/ActionStep.h"
#include "tests/support/TestSteps.h"

#include <QMetaType>

// Short ways to write the steps of a test action.
namespace DesktopSteps {

inline ActionStep key(const QString& key, const QList<ActionStep::Modifier>& modifiers = {})
{
    return keystrokeStep(key, modifiers);
}

inline ActionStep of(ActionStep::Kind kind, std::optional<QString> value = std::nullopt)
{
    ActionStep step;
    step.kind = kind;
    step.value = std::move(value);
    return step;
}

inline ActionStep menu(QStringList path)
{
    ActionStep step;
    step.kind = ActionStep::Kind::menu;
    step.menuPath = std::move(path);
    return step;
}

} // namespace DesktopSteps

// Lets a test table hold a step as a column.
Q_DECLARE_METATYPE(ActionStep)
