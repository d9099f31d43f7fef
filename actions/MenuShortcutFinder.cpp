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

// Depth-first in menu order below element; each child examined takes one unit of remainingBudget, which
// all levels of one search share.
std::optional<Match> search(Accessibility& accessibility, const AxElement& element, const QStringList& path,
                            const QString& key, bool namedKey, std::optional<quint16> keyCode,
                            int modifierMask, int& remainingBudget)
{
    const auto children = accessibility.attribute(element, AxAttribute::children);
    const auto* list = children ? std::get_if<QList<AxElement>>(&*children) : nullptr;
    if (!list)
        return std::nullopt;
    for (const AxElement& child : *list) {
        if (--remainingBudget <= 0)
            return std::nullopt;
        const QString title = accessibility.string(child, AxAttribute::title).value_or(QString());
        QStringList childPath = path;
        if (!title.isEmpty()) {
            childPath.append(title);
            if (accessibility.integer(child, AxAttribute::menuItemCmdModifiers) == modifierMask) {
                bool keyMatches = false;
                if (namedKey) {
                    const auto virtualKey = accessibility.integer(child, AxAttribute::menuItemCmdVirtualKey);
                    keyMatches = virtualKey && keyCode && *virtualKey == *keyCode;
                } else {
                    const QString character =
                        accessibility.string(child, AxAttribute::menuItemCmdChar).value_or(QString());
                    keyMatches = !character.isEmpty() && character.toLower() == key.toLower();
                }
                if (keyMatches)
                    return Match{title, childPath};
            }
        }
        if (auto match = search(accessibility, child, childPath, key, namedKey, keyCode, modifierMask,
                                remainingBudget))
            return match;
    }
    return std::nullopt;
}

} // namespace

std::optional<Match> find(Accessibility& accessibility, const ActionStep& step,
                          std::optional<quint16> keyCode, qint32 pid)
{
    if (step.kind != ActionStep::Kind::keystroke || !step.key || !accessibility.isTrusted())
        return std::nullopt;
    const AxElement application = accessibility.application(pid);
    if (!application)
        return std::nullopt;
    accessibility.setMessagingTimeout(application, messagingTimeout);
    const AxElement menuBar = accessibility.element(application, AxAttribute::menuBar);
    if (!menuBar)
        return std::nullopt;
    const int mask = modifierMask(step.modifiers.value_or(QList<ActionStep::Modifier>{}));
    const bool namedKey = KeyCodes::named().contains(step.key->toLower());
    int remaining = budget;
    return search(accessibility, menuBar, {}, *step.key, namedKey, keyCode, mask, remaining);
}

} // namespace MenuShortcutFinder
