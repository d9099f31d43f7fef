#pragma once

#include "model/ActionStep.h"

// A keystroke step of key with those modifiers, as profiles and the recorder write them.
inline ActionStep keystrokeStep(const QString& key, const QList<ActionStep::Modifier>& modifiers)
{
    ActionStep step;
    step.kind = ActionStep::Kind::keystroke;
    step.key = key;
    step.modifiers = modifiers;
    return step;
}
