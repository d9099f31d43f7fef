#pragma once

#include "ui/models/SetupModel.h"
#include "ui/widgets/Widgets.h"

class QLineEdit;

// The guided setup window: the introduction page, then the six steps with their progress. Paints the model
// built from the state it is given; the skipped steps are its own, kept in the user's settings.
class SetupWindow : public ChromeWindow {
    Q_OBJECT
public:
    static constexpr int width = 520;

    explicit SetupWindow(QWidget* parent = nullptr);

    void setState(const UiState& state, const QDateTime& now);
    void showSteps(); // leaves the introduction

    // The stored skipped steps, under "setup.skipped" in the user's settings.
    static QString storedSkips();
    static void storeSkips(const QString& value);
    void skip(const QString& name);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void buildIntro();
    void buildSteps();
    QWidget* stepRow(const SetupModel::Step& step);
    QWidget* chatGrid(const SetupModel& model);
    QWidget* inlinePairing(const SetupModel::InlinePairing& block);
    void rename(const SetupModel::ChatKey& key, QWidget* anchor);

    UiState m_state;
    QDateTime m_now;
    bool m_showingIntro = false;
    bool m_introDecided = false;
    bool m_inlineShown = false;
};
