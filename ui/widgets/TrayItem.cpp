/*
 * Ties the tray icon, its menu and the panel together. start() finds out whether there is a tray,
 * and that answer picks the panel's window type, its placement and whether a click can close it,
 * so it has to run before the panel is first opened. setModel() keeps the latest model for a panel
 * opened later. Set-up and quit from the menu and the panel's own actions leave through the one
 * actionTriggered signal.
 */
#include "ui/widgets/TrayItem.h"

#include "ui/models/UiText.h"
#include "ui/widgets/Painting.h"
#include "ui/widgets/PanelWidget.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

TrayItem::TrayItem(QObject* parent) : QObject(parent)
{
    m_icon.setToolTip(QStringLiteral("Pallisor Bridge"));
    m_menu = new QMenu;
    m_menu->addAction(UiText::tr("Show Pallisor Bridge"), this, &TrayItem::showPanel);
    m_menu->addAction(UiText::tr("Set Up…"), this,
                      [this] { Q_EMIT actionTriggered(UiAction::open(QStringLiteral("setup"))); });
    m_menu->addSeparator();
    m_menu->addAction(UiText::tr("Quit"), this,
                      [this] { Q_EMIT actionTriggered(UiAction::of(UiAction::Kind::quit)); });
    m_icon.setContextMenu(m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayItem::activated);
}

TrayItem::~TrayItem()
{
    // Neither has a parent to delete it, and setContextMenu() doesn't take the menu over. If the
    // panel is already gone the pointer is null and the delete does nothing.
    delete m_panel.data();
    delete m_menu;
}

void TrayItem::start()
{
    m_hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    m_icon.setIcon(Painting::trayIcon(m_active.value_or(false)));
    if (m_hasTray)
        m_icon.show();
    else
        showPanel();
}

void TrayItem::setModel(const PanelModel& model, bool phoneConnected)
{
    m_model = model;
    // m_active starts empty, which differs from false too, so the first call sets the icon
    // whatever it is given; later calls do so only on a change.
    if (m_active != phoneConnected) {
        m_active = phoneConnected;
        m_icon.setIcon(Painting::trayIcon(phoneConnected));
    }
    if (m_panel && m_panel->isVisible())
        m_panel->setModel(m_model);
}

void TrayItem::activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    if (m_panel && m_panel->isVisible() && m_hasTray)
        hidePanel();
    else
        showPanel();
}

void TrayItem::showPanel()
{
    if (!m_panel) {
        // A frameless popup beside the tray; with no tray, a window of its own that stays until closed.
        const Qt::WindowFlags flags = m_hasTray ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window;
        m_panel = new PanelWidget(nullptr, flags);
        connect(m_panel, &PanelWidget::actionTriggered, this, &TrayItem::actionTriggered);
        // Closing deletes the panel and the QPointer then clears itself, so a later opening builds
        // a new one.
        m_panel->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_panel->setModel(m_model);
    if (m_hasTray)
        place();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void TrayItem::hidePanel()
{
    if (m_panel)
        m_panel->close();
}

void TrayItem::place()
{
    // Trays on a StatusNotifierItem host don't report the icon's place: the pointer that clicked it is there.
    const QRect iconArea = m_icon.geometry();
    const QPoint anchor = iconArea.isValid() && !iconArea.isEmpty() ? iconArea.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize size = m_panel->size();
    // Below the icon when it sits in the top half of the screen, above it otherwise.
    int x = anchor.x() - size.width() / 2;
    int y = anchor.y() < available.center().y() ? anchor.y() + 12 : anchor.y() - 12 - size.height();
    // The inner max keeps the upper limit from falling below the lower, which std::clamp requires,
    // when the panel is larger than the screen. With 0 to 1919 available and a panel 300 wide, an
    // anchor at 1900 gives 1750, held to 1619.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() - size.height()));
    m_panel->move(x, y);
}
