/*
 * Works through an action's steps one at a time, starting each step only after the previous one
 * has reported success. A shared Run record carries the steps, the process id, the position and
 * the latest message from callback to callback, so several runs can be under way in one executor.
 * run() checks the whole list for permission, next() moves the record on or ends it, and runStep()
 * hands a step to the keyboard, the accessibility worker, a child process, the workspace or the
 * builtins. The first step that fails ends the run, and what earlier steps did stays done.
 */
#include "actions/ActionExecutor.h"

#include "actions/BoundedOpening.h"
#include "platform/MacKeys.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

const QString menuSeparator = QStringLiteral(" › ");

// Keystrokes and menu presses, and the built-in commands that lock the screen or post the media key.
bool needsControl(const ActionStep& step)
{
    if (step.requiresAccessibility())
        return true;
    // The comparison is with the whole value, so one with an argument, such as "mac.lock:x",
    // passes here and meets the check in Builtins instead.
    return step.kind == ActionStep::Kind::builtin &&
           (step.value == QStringLiteral("mac.lock") || step.value == QStringLiteral("media.playPause"));
}

} // namespace

// The state of one run, kept alive by the callbacks that share it. position is the index of the
// step in progress and equals steps.size() once all have succeeded; message is the latest text a
// step reported.
struct ActionExecutor::Run {
    QList<ActionStep> steps;
    std::optional<qint32> pid;
    Completion done;
    qsizetype position = 0;
    std::optional<QString> message;
};

ActionExecutor::ActionExecutor(Builtins& builtins, LayoutMap& layout, QObject* parent)
    : QObject(parent), m_builtins(builtins), m_desktop(builtins.desktop()), m_layout(layout)
{
}

void ActionExecutor::run(const ActionDefinition& action, const std::optional<QString>& frontmostBundleID,
                         std::optional<qint32> frontmostPID, Completion done)
{
    auto state = std::make_shared<Run>();
    // The list and the process id are fixed here for the whole run, so another app coming to the
    // front during a pause changes neither the steps that follow nor the app they act on.
    state->steps = action.stepsFor(frontmostBundleID);
    state->pid = frontmostPID;
    state->done = std::move(done);

    // Looked at before the first step, so that an action which opens a URL and then sends a key
    // does nothing at all when keys can't be sent, instead of stopping halfway.
    std::optional<std::pair<ActionResult::Status, QString>> early;
    if (state->steps.isEmpty())
        early = {ActionResult::Status::failure, tr("This action has no steps.")};
    else if (std::any_of(state->steps.begin(), state->steps.end(), needsControl) &&
             !m_desktop.controlGranted())
        early = {ActionResult::Status::needsPermission, m_desktop.permissionMessage()};
    if (early) {
        // Answered on the next turn of the loop, so the caller never gets done from inside its own
        // call of run().
        QTimer::singleShot(0, this, [state, early] { state->done(early->first, early->second); });
        return;
    }
    next(state);
}

void ActionExecutor::next(const std::shared_ptr<Run>& run)
{
    // With two steps this is reached at position 2. The message is that of the last step that gave
    // one, or none.
    if (run->position == run->steps.size()) {
        run->done(ActionResult::Status::success, run->message);
        return;
    }
    const ActionStep& step = run->steps.at(run->position);
    // A step can report after the executor is destroyed; the pointer is null by then and the run
    // stops without touching it.
    QPointer<ActionExecutor> self(this);
    runStep(step, run->pid, [self, run](StepResult result) {
        if (!self)
            return;
        if (!result) {
            const StepError& error = result.error();
            // A missing permission keeps its own status and its text without a step number, unlike
            // the failures below.
            if (error.kind == StepError::Kind::needsPermission) {
                run->done(ActionResult::Status::needsPermission, error.text);
                return;
            }
            QString text = error.text;
            // Only a run of several steps says which one failed, counting from 1: position 1 of
            // three steps gives "Step 2 (…): …", while a single step's error is passed on bare.
            if (run->steps.size() >= 2)
                text = tr("Step %1 (%2): %3")
                           .arg(run->position + 1)
                           .arg(enumText(run->steps.at(run->position).kind), error.text);
            run->done(ActionResult::Status::failure, text);
            return;
        }
        // A step without a message leaves the earlier one in place, so the "54%" of a volume step
        // still stands after a pause that follows it.
        if (result.value())
            run->message = result.value();
        ++run->position;
        self->next(run);
    });
}

void ActionExecutor::runStep(const ActionStep& step, std::optional<qint32> frontmostPID, StepDone done)
{
    // Steps that finish at once report through here, on a fresh turn of the loop; a long list of
    // keystrokes therefore doesn't nest one next() inside another.
    const auto later = [this, done](StepResult result) {
        QTimer::singleShot(0, this, [done, result] { done(result); });
    };
    // The two optionals read in opposite ways: no StepError means success, and a StepResult made
    // from nullopt is a success without a message.
    const auto fromError = [](const std::optional<StepError>& error) {
        return error ? StepResult(Unexpected{*error}) : StepResult(std::nullopt);
    };

    switch (step.kind) {
    case ActionStep::Kind::keystroke:
        if (!step.key)
            return later(stepFailed(tr("Keystroke has no key.")));
        // The key is posted while the argument is worked out, before later() is entered; only the
        // report waits.
        return later(
            fromError(postKeystroke(*step.key, step.modifiers.value_or(QList<ActionStep::Modifier>{}))));
    case ActionStep::Kind::menu:
        if (!step.menuPath || step.menuPath->isEmpty())
            return later(stepFailed(tr("Menu step has no path.")));
        // The process id is the one given to run(), and without it there is no application whose
        // menu bar could be searched.
        if (!frontmostPID)
            return later(stepFailed(tr("No frontmost app.")));
        return pressMenu(*step.menuPath, *frontmostPID, std::move(done));
    case ActionStep::Kind::url: {
        const QString value = step.value.value_or(QString());
        const QUrl url(value, QUrl::StrictMode);
        // Text such as "docs/page" is a valid relative URL even in strict mode, so the scheme has
        // to be checked separately.
        if (!url.isValid() || url.scheme().isEmpty())
            return later(stepFailed(tr("Invalid URL “%1”.").arg(value)));
        m_desktop.workspace().openURL(
            url, boundedOpening(this, m_openingWait, [done, value](std::optional<QString> error) {
                // The workspace's own error text is replaced by one that names the URL as it was
                // written in the step.
                done(error ? stepFailed(tr("Couldn't open %1.").arg(value)) : StepResult(std::nullopt));
            }));
        return;
    }
    case ActionStep::Kind::shortcut: {
        if (!step.value || step.value->isEmpty())
            return later(stepFailed(tr("Shortcut step has no name.")));
        const QString name = *step.value;
        ProcessRunner::Options options;
        options.timeout = shortcutTimeout;
        QPointer<ActionExecutor> self(this);
        m_desktop.processes().run(
            shortcutsPath, {QStringLiteral("run"), name}, options,
            [self, done, name](Expected<ProcessRunner::Result, QString> outcome) {
                if (!self)
                    return;
                // No value means that the runner reported an error instead of a result. A result
                // with a status other than 0 is a failed shortcut, whose error output is preferred
                // to the general text.
                if (!outcome)
                    return done(couldntRun(shortcutsPath, outcome.error()));
                const auto& result = outcome.value();
                if (result.status == 0)
                    return done(StepResult(std::nullopt));
                done(stepFailed(!result.standardError.isEmpty()
                                    ? result.standardError
                                    : tr("Shortcut “%1” failed (%2).").arg(name).arg(result.status)));
            });
        return;
    }
    case ActionStep::Kind::launchApp: {
        // The value goes to the same lookup that AppIcons uses for bundle ids. A missing value and
        // an unknown application end in one message, with "?" in place of the missing value.
        const auto path = step.value ? m_desktop.workspace().applicationPath(*step.value) : std::nullopt;
        if (!path)
            return later(
                stepFailed(tr("App %1 isn't installed.").arg(step.value.value_or(QStringLiteral("?")))));
        m_desktop.workspace().openApplication(
            *path, boundedOpening(this, m_openingWait, [done](std::optional<QString> error) {
                done(error ? stepFailed(*error) : StepResult(std::nullopt));
            }));
        return;
    }
    case ActionStep::Kind::builtin:
        if (!step.value)
            return later(stepFailed(tr("Built-in step has no name.")));
        m_builtins.run(*step.value, frontmostPID, std::move(done));
        return;
    case ActionStep::Kind::delay:
        // For longer waits Qt would choose a coarse timer, which may be about 5 percent off: 500
        // ms on a pause of 10000 ms.
        QTimer::singleShot(delayMilliseconds(step.value), Qt::PreciseTimer, this,
                           [done] { done(StepResult(std::nullopt)); });
        return;
    }
}

// "250" and "+250" give 250, "99999" gives 10000, and "-5", "1.5" and " 250" give 0. Digits too
// many for a qlonglong fail the conversion and also give 0, not the maximum. The pattern is needed
// because toLongLong() alone would accept surrounding spaces.
std::chrono::milliseconds ActionExecutor::delayMilliseconds(const std::optional<QString>& text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+\\z"));
    if (!text || !whole.match(*text).hasMatch())
        return std::chrono::milliseconds(0);
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    if (!ok || value <= 0)
        return std::chrono::milliseconds(0);
    return std::min(std::chrono::milliseconds(value), maximumDelay);
}

quint64 ActionExecutor::modifierFlags(const QList<ActionStep::Modifier>& modifiers)
{
    // Flags are joined with OR, so order and duplicates don't matter, and an empty list gives 0.
    quint64 flags = 0;
    for (ActionStep::Modifier modifier : modifiers) {
        switch (modifier) {
        case ActionStep::Modifier::command:
            flags |= MacKeys::commandFlag;
            break;
        case ActionStep::Modifier::option:
            flags |= MacKeys::optionFlag;
            break;
        case ActionStep::Modifier::control:
            flags |= MacKeys::controlFlag;
            break;
        case ActionStep::Modifier::shift:
            flags |= MacKeys::shiftFlag;
            break;
        case ActionStep::Modifier::function:
            flags |= MacKeys::functionFlag;
            break;
        }
    }
    return flags;
}

std::optional<StepError> ActionExecutor::postKeystroke(const QString& key,
                                                       const QList<ActionStep::Modifier>& modifiers)
{
    // Asked again for each key, since the permission can be withdrawn while earlier steps of the
    // run are waiting.
    if (!m_desktop.keys().canPost())
        return StepError::needsPermission(m_desktop.permissionMessage());
    const auto stroke = KeyCodes::stroke(key, m_layout);
    if (!stroke)
        return StepError::failed(tr("Unknown key “%1”.").arg(key));
    // The flags that the stroke itself brings are merged with the step's; one present in both
    // counts once.
    if (!m_desktop.keys().postKey(stroke->keyCode, modifierFlags(modifiers) | stroke->extraModifierFlags))
        return StepError::failed(tr("Couldn't create the key event."));
    return std::nullopt;
}

void ActionExecutor::pressMenu(const QStringList& path, qint32 pid, StepDone done)
{
    Accessibility& accessibility = m_desktop.accessibility();
    // The title and the refusal are made here, before the work leaves the main loop, and copied
    // into the callbacks, so the worker reads no member of the executor.
    const QString whole = path.join(menuSeparator);
    const StepError refused = StepError::needsPermission(m_desktop.menuAccessMessage());
    accessibility.run<std::optional<StepError>>(
        AccessibilityDeadline(Accessibility::operationTime, menuRequestWait), this,
        // Even whether the desktop's accessibility support is on is asked off the main loop: it is
        // another program that answers.
        [&accessibility, path, pid,
         refused](const AccessibilityDeadline& deadline) -> std::optional<StepError> {
            if (!accessibility.isTrusted())
                return refused;
            return pressMenuItem(accessibility, path, pid, deadline);
        },
        [done, whole](std::optional<std::optional<StepError>> outcome) {
            // An application that never answers is one whose press could not complete.
            if (!outcome)
                return done(stepFailed(
                    tr("Couldn't press “%1” (AX %2).").arg(whole).arg(Accessibility::errorCannotComplete)));
            // The outer optional has a value here. The inner one is empty when the press worked
            // and holds the error when it didn't.
            done(*outcome ? StepResult(Unexpected{**outcome}) : StepResult(std::nullopt));
        });
}

// Goes down one title per level, starting with the items of the menu bar: for File, Export, PDF it
// looks for File in the bar, then Export in File's menu, then PDF in Export's. The path must not
// be empty, or found would stay null; runStep() refuses such a step. It is static because it runs
// off the main loop, and every request it makes shares the one deadline.
std::optional<StepError> ActionExecutor::pressMenuItem(Accessibility& accessibility, const QStringList& path,
                                                       qint32 pid, const AccessibilityDeadline& deadline)
{
    const MenuNode bar = accessibility.menuBar(pid, deadline);
    if (!bar)
        return StepError::failed(tr("The app has no menu bar."));

    QList<MenuNode> candidates = accessibility.items(bar, deadline);
    MenuNode found;
    for (qsizetype level = 0; level < path.size(); ++level) {
        // Cleared at each level; otherwise a title that isn't found would leave the parent item in
        // place, and that would be pressed.
        found = nullptr;
        for (const MenuNode& candidate : candidates) {
            const auto title = accessibility.title(candidate, deadline);
            // The whole title must match, apart from case: "save as…" finds "Save As…", but "Save"
            // doesn't. Items without a title are passed over, and the first match wins.
            if (title && title->compare(path.at(level), Qt::CaseInsensitive) == 0) {
                found = candidate;
                break;
            }
        }
        // The message goes only as far as the level that failed, so a missing second title reads
        // "File › Export" even when the path is longer.
        if (!found)
            return StepError::failed(
                tr("Menu item “%1” not found.").arg(path.mid(0, level + 1).join(menuSeparator)));
        // An item's item is its menu, whose items are those of the next level.
        candidates.clear();
        for (const MenuNode& menu : accessibility.items(found, deadline))
            candidates.append(accessibility.items(menu, deadline));
    }
    const QString whole = path.join(menuSeparator);
    if (accessibility.isEnabled(found, deadline) == false)
        return StepError::failed(tr("“%1” is disabled right now.").arg(whole));
    // 0 is success; any other code goes into the message for the user.
    if (const qint32 code = accessibility.press(found, deadline); code != 0)
        return StepError::failed(tr("Couldn't press “%1” (AX %2).").arg(whole).arg(code));
    return std::nullopt;
}
