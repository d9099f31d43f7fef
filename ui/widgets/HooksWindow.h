#pragma once

#include "ui/models/HooksModel.h"
#include "ui/widgets/Widgets.h"

// One agent's hooks window: the file, exactly what will be added, and Install, Reinstall or Uninstall.
class HooksWindow : public ChromeWindow {
    Q_OBJECT
public:
    static constexpr int width = 560;

    explicit HooksWindow(AgentRef::Vendor target, QWidget* parent = nullptr);
    AgentRef::Vendor target() const { return m_target; }
    void setModel(const HooksModel& model);

private:
    AgentRef::Vendor m_target;
};
