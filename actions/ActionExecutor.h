#pragma once

#include "actions/Builtins.h"
#include "actions/KeyCodes.h"
#include "actions/StepError.h"
#include "model/ActionDefinition.h"
#include "model/ActionResult.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs a key's action on the desktop, step by step: keys, menu items, URLs, applications, built-in
// commands and pauses. Every run answers exactly once, on the main loop; while one waits (a pause, a child
// process, an opening) others may run.
class ActionExecutor : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(ActionResult::Status, std::optional<QString>)>;

    static constexpr auto shortcutTimeout = std::chrono::seconds(60);
    static constexpr auto maximumDelay = std::chrono::milliseconds(10000);
    // The longest one request of a menu press waits for the application; the press as a whole has
    // Accessibility::operationTime.
    static constexpr auto menuRequestWait = std::chrono::milliseconds(1500);
    static inline const QString shortcutsPath = QStringLiteral("/usr/bin/shortcuts");

    // layout: the map of the builtins' desktop's keyboard layout.
    ActionExecutor(Builtins& builtins, LayoutMap& layout, QObject* parent = nullptr);

    void run(const ActionDefinition& action, const std::optional<QString>& frontmostBundleID,
             std::optional<qint32> frontmostPID, Completion done);

    // A strict whole number of milliseconds, clamped to 0…10000; anything else is 0.
    static std::chrono::milliseconds delayMilliseconds(const std::optional<QString>& text);
    // The event flags of a step's modifiers.
    static quint64 modifierFlags(const QList<ActionStep::Modifier>& modifiers);

    void setOpeningWait(std::chrono::milliseconds wait) { m_openingWait = wait; }

private:
    struct Run;
    void next(const std::shared_ptr<Run>& run);
    void runStep(const ActionStep& step, std::optional<qint32> frontmostPID, StepDone done);

    // Synchronous: the key goes out (or fails) before this returns.
    std::optional<StepError> postKeystroke(const QString& key, const QList<ActionStep::Modifier>& modifiers);
    // Presses the menu item at path of the application with pid, off the main loop; done gets the outcome
    // on it, at the latest when the operation's time is up.
    void pressMenu(const QStringList& path, qint32 pid, StepDone done);
    static std::optional<StepError> pressMenuItem(Accessibility& accessibility, const QStringList& path,
                                                  qint32 pid, const AccessibilityDeadline& deadline);

    Builtins& m_builtins;
    Desktop& m_desktop;
    LayoutMap& m_layout;
    std::chrono::milliseconds m_openingWait = Builtins::openingWait;
};
