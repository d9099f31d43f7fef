#include "actions/MenuShortcutFinder.h"

#include "actions/KeyCodes.h"

namespace MenuShortcutFinder {

int modifierMask(const QList<ActionStep::Modifier>& modifiers)
{
    int mask = 0;
    if (modifiers.contains(ActionStep::Modifier::shift))
        mask += maskShift;
    if (modifiers.contains(ActionStep::Modifier::option))
        mask += maskOption;
    if (modifiers.contains(ActionStep::Modifier::control))
        mask += maskControl;
    if (!modifiers.contains(ActionStep::Modifier::command))
        mask += maskNoCommand;
    return mask;
}

namespace {

// What one search compares each item with.
struct Wanted {
    QString key;
    bool namedKey;
    std::optional<quint16> keyCode;
    int modifierMask;

    bool matches(const std::optional<MenuShortcut>& shortcut) const
    {
        if (!shortcut || shortcut->modifierMask != modifierMask)
            return false;
        if (namedKey)
            return shortcut->virtualKey && keyCode && *shortcut->virtualKey == *keyCode;
        const QString character = shortcut->character.value_or(QString());
        return !character.isEmpty() && character.toLower() == key.toLower();
    }
};

// Depth-first in menu order below node; each child examined takes one unit of remainingBudget, which all
// levels of one search share.
std::optional<Match> search(Accessibility& accessibility, const MenuNode& node, const QStringList& path,
                            const Wanted& wanted, const AccessibilityDeadline& deadline, int& remainingBudget)
{
    for (const MenuNode& child : accessibility.items(node, deadline)) {
        if (--remainingBudget <= 0 || deadline.expired())
            return std::nullopt;
        const QString title = accessibility.title(child, deadline).value_or(QString());
        QStringList childPath = path;
        if (!title.isEmpty()) {
            childPath.append(title);
            if (wanted.matches(accessibility.shortcut(child, deadline)))
                return Match{title, childPath};
        }
        if (auto match = search(accessibility, child, childPath, wanted, deadline, remainingBudget))
            return match;
    }
    return std::nullopt;
}

} // namespace

std::optional<Match> find(Accessibility& accessibility, const ActionStep& step,
                          std::optional<quint16> keyCode, qint32 pid, const AccessibilityDeadline& deadline)
{
    if (step.kind != ActionStep::Kind::keystroke || !step.key || !accessibility.isTrusted())
        return std::nullopt;
    const MenuNode menuBar = accessibility.menuBar(pid, deadline);
    if (!menuBar)
        return std::nullopt;
    const Wanted wanted{*step.key, KeyCodes::named().contains(step.key->toLower()), keyCode,
                        modifierMask(step.modifiers.value_or(QList<ActionStep::Modifier>{}))};
    int remaining = budget;
    return search(accessibility, menuBar, {}, wanted, deadline, remaining);
}

} // namespace MenuShortcutFinder
