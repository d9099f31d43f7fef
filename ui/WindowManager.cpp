/*
 * Makes, shows, repaints and closes the application's windows by id. show stores the latest state
 * and hooks inputs and passes them to the open windows; open uses the same stored values to fill a
 * window it has just made. m_windows holds guarded pointers that turn null when a window is
 * deleted, which is how a closed window is told from an open one. The windows' action signals are
 * passed on through this object's own.
 */
#include "ui/WindowManager.h"

#include "ui/widgets/HooksWindow.h"
#include "ui/widgets/PairingWindow.h"
#include "ui/widgets/SetupWindow.h"

using Target = AgentRef::Vendor;

namespace {
const QString setupID = QStringLiteral("setup");
const QString pairID = QStringLiteral("pair");
} // namespace

WindowManager::WindowManager(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

// The windows are made without a parent, so they are deleted here. For one already closed the
// pointer is null, and deleting null does nothing.
WindowManager::~WindowManager()
{
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
}

// Null both for an id that was never opened and for a window that has since been deleted.
QWidget* WindowManager::window(const QString& id) const
{
    return m_windows.value(id).data();
}

QWidget* WindowManager::make(const QString& id)
{
    ChromeWindow* window = nullptr;
    if (id == setupID)
        window = new SetupWindow;
    else if (id == pairID)
        window = new PairingWindow(m_clock);
    else if (id == HooksModel::windowID(Target::claudeCode))
        window = new HooksWindow(Target::claudeCode);
    else if (id == HooksModel::windowID(Target::codex))
        window = new HooksWindow(Target::codex);
    if (window) {
        // Closing deletes the widget, which nulls its entry in m_windows. Without this a closed
        // window would only be hidden, and open would show the old one again.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(id);
        connect(window, &ChromeWindow::actionTriggered, this, &WindowManager::actionTriggered);
    }
    return window;
}

bool WindowManager::open(const QString& id, bool activate)
{
    QWidget* existing = window(id);
    if (!existing) {
        existing = make(id);
        if (!existing)
            return false;
        // Replaces the null entry a closed window left under the same id. The window is filled
        // before it is shown, so its first paint has the current state.
        m_windows.insert(id, existing);
        refresh(existing);
    }
    existing->show();
    existing->raise();
    if (activate)
        existing->activateWindow();
    // Emitted also when an open window is only brought forward, so the tray's panel gives way in
    // both cases. An unknown id has returned before this.
    Q_EMIT opened(id);
    return true;
}

void WindowManager::close(const QString& id)
{
    if (QWidget* existing = window(id))
        existing->close();
}

void WindowManager::show(UiState state, QList<HooksModel::Input> hooks)
{
    m_state = std::move(state);
    m_hooks = std::move(hooks);
    for (const QPointer<QWidget>& window : std::as_const(m_windows)) {
        if (window)
            refresh(window);
    }
}

void WindowManager::refresh(QWidget* window)
{
    if (auto* setup = qobject_cast<SetupWindow*>(window)) {
        setup->setState(m_state, m_clock.now());
    } else if (auto* pairing = qobject_cast<PairingWindow*>(window)) {
        pairing->setState(m_state);
    } else if (auto* hooks = qobject_cast<HooksWindow*>(window)) {
        // Inputs are matched by target, so their order in the list doesn't matter. With no input
        // for its target, a hooks window keeps what it shows.
        for (const HooksModel::Input& input : std::as_const(m_hooks))
            if (input.target == hooks->target())
                hooks->setModel(HooksModel::build(input));
    }
}
