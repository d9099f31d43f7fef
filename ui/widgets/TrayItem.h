#pragma once

#include "ui/models/PanelModel.h"
#include "ui/widgets/PanelWidget.h"
#include "ui/widgets/Widgets.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;

// The bridge's item in the desktop's tray: the dial, lit while a phone is connected, whose activation drops
// the panel next to it (or next to the pointer when the tray doesn't say where the icon is). Without a tray
// the panel opens as a small normal window instead, so the bridge is never out of reach.
class TrayItem : public QObject {
    Q_OBJECT
public:
    explicit TrayItem(QObject* parent = nullptr);
    ~TrayItem() override;

    // Shows the item, or the panel as a window when there is no tray.
    void start();
    bool hasTray() const { return m_hasTray; }
    void setModel(const PanelModel& model, bool phoneConnected);

    void showPanel();
    void hidePanel();
    PanelWidget* panel() const { return m_panel.data(); }

Q_SIGNALS:
    // A press of its menu or its panel asks for the action.
    void actionTriggered(const UiAction& action);

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void place();

    QSystemTrayIcon m_icon;
    QMenu* m_menu = nullptr;
    QPointer<PanelWidget> m_panel;
    PanelModel m_model;
    bool m_hasTray = false;
    std::optional<bool> m_active;
};
