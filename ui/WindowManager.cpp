#include "ui/WindowManager.h"

#include "ui/widgets/HooksWindow.h"
#include "ui/widgets/PairingWindow.h"
#include "ui/widgets/SetupWindow.h"

using Target = HookInstaller::Target;

namespace {
const QString setupID = QStringLiteral("setup");
const QString pairID = QStringLiteral("pair");
} // namespace

WindowManager::WindowManager(Source source, QObject* parent) : QObject(parent), m_source(std::move(source)) {}

WindowManager::~WindowManager()
{
    for (const QPointer<QWidget>& window : std::as_const(m_windows))
        delete window.data();
}

QWidget* WindowManager::window(const QString& id) const
{
    return m_windows.value(id).data();
}

QWidget* WindowManager::make(const QString& id)
{
    // Windows call back through this manager's perform, which may be set after they are made.
    const Widgets::Perform perform = [this](const UiAction& action) {
        if (m_perform)
            m_perform(action);
    };
    QWidget* window = nullptr;
    if (id == setupID)
        window = new SetupWindow(perform);
    else if (id == pairID)
        window = new PairingWindow(perform, m_source.now);
    else if (id == HooksModel::windowID(Target::claudeCode))
        window = new HooksWindow(Target::claudeCode, perform);
    else if (id == HooksModel::windowID(Target::codex))
        window = new HooksWindow(Target::codex, perform);
    if (window) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(id);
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
        m_windows.insert(id, existing);
        refresh(existing);
    }
    existing->show();
    existing->raise();
    if (activate)
        existing->activateWindow();
    Q_EMIT opened(id);
    return true;
}

void WindowManager::close(const QString& id)
{
    if (QWidget* existing = window(id))
        existing->close();
}

void WindowManager::refresh()
{
    for (const QPointer<QWidget>& window : std::as_const(m_windows)) {
        if (window)
            refresh(window);
    }
}

void WindowManager::refresh(QWidget* window)
{
    const UiState state = m_source.state();
    if (auto* setup = qobject_cast<SetupWindow*>(window))
        setup->setState(state, m_source.now());
    else if (auto* pairing = qobject_cast<PairingWindow*>(window))
        pairing->setState(state);
    else if (auto* hooks = qobject_cast<HooksWindow*>(window))
        hooks->setModel(HooksModel::build(m_source.hooks(hooks->target())));
}
