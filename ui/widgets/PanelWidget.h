#pragma once

#include "ui/models/PanelModel.h"
#include "ui/widgets/Widgets.h"

// The panel that drops from the tray item: paints a PanelModel, and says of every press by actionTriggered.
class PanelWidget : public ChromeWindow {
    Q_OBJECT
public:
    static constexpr int width = 330;

    explicit PanelWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void setModel(const PanelModel& model);

private:
    QWidget* header(const PanelModel& model);
    QWidget* statusSection(const PanelModel& model);
    QWidget* devicesSection(const PanelModel& model);
    QWidget* agentsSection(const PanelModel& model);
    QWidget* profilesSection(const PanelModel& model);
    QWidget* mockSection(const PanelModel& model);
    QWidget* footer(const PanelModel& model);
    QWidget* menuButton(const QList<UiButton>& items, const QString& accessibleName, int dividerBefore = -1);

    bool m_rulesOpen = false; // the allow rules' disclosure, kept while the panel is rebuilt
};
