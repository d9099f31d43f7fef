#include "ui/PallisorBridgeApp.h"

#include "ui/ActionPerformer.h"
#include "ui/WindowManager.h"
#include "ui/models/ChatCatalogue.h"
#include "ui/models/PanelModel.h"
#include "ui/widgets/TrayItem.h"

#include "base/Clock.h"
#include "bridge/BridgeCommands.h"
#include "platform/Desktop.h"

#include <QGuiApplication>

#include <chrono>

namespace {

// How long after start the setup window waits before opening by itself.
constexpr auto setupDelay = std::chrono::milliseconds(400);

// Qt's offscreen platform draws nowhere: a bridge on it serves phones and opens no windows.
bool onScreenlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

} // namespace

PallisorBridgeApp::PallisorBridgeApp(BridgeCommands& bridge, Desktop& desktop, const Clock& clock,
                                     QObject* parent)
    : QObject(parent), m_bridge(bridge), m_clock(clock),
      m_chats(std::make_unique<ChatCatalogue>(desktop.workspace(), clock))
{
    m_windows = std::make_unique<WindowManager>(m_clock);
    m_performer = std::make_unique<ActionPerformer>(m_bridge, *m_windows, desktop.accessibility());
    connect(m_windows.get(), &WindowManager::actionTriggered, m_performer.get(), &ActionPerformer::perform);
    m_tray = std::make_unique<TrayItem>();
    connect(m_tray.get(), &TrayItem::actionTriggered, m_performer.get(), &ActionPerformer::perform);
    // A window opened from the panel takes the panel's place on screen.
    connect(m_windows.get(), &WindowManager::opened, m_tray.get(), [this] {
        if (m_tray->hasTray())
            m_tray->hidePanel();
    });

    // Many changes can come in one turn of the loop: the screen is painted once for them all.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &PallisorBridgeApp::refresh);
    connect(&m_bridge.status(), &BridgeStatus::changed, &m_refresh, qOverload<>(&QTimer::start));
    refresh();
}

PallisorBridgeApp::~PallisorBridgeApp() = default;

void PallisorBridgeApp::start()
{
    m_headless = onScreenlessPlatform();
    if (m_headless)
        return;
    m_tray->start();
    QTimer::singleShot(setupDelay, this, [this] {
        if (m_bridge.status().state().needsSetup())
            openSetup();
    });
}

void PallisorBridgeApp::openSetup()
{
    if (m_headless)
        return;
    m_windows->open(QStringLiteral("setup"), true);
}

void PallisorBridgeApp::refresh()
{
    const UiState state = UiState::from(m_bridge, m_chats->offers());
    m_tray->setModel(PanelModel::build(state, m_clock.now()), !state.sessions.isEmpty());
    m_windows->show(state, {HooksModel::Input::from(m_bridge, AgentRef::Vendor::claudeCode),
                            HooksModel::Input::from(m_bridge, AgentRef::Vendor::codex)});
}
