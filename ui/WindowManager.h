#pragma once

#include "ui/UiAction.h"
#include "ui/models/HooksModel.h"
#include "ui/models/UiState.h"

#include "base/Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The application's four windows, one per id ("setup", "pair", "hooks", "codex-hooks"): opening an id whose
// window is open brings that window forward instead of making a second one. A closed window is gone; the
// next opening builds it afresh from the state last shown.
class WindowManager : public QObject {
    Q_OBJECT
public:
    // The windows' countdowns and steps read the clock, which outlives this.
    explicit WindowManager(const Clock& clock, QObject* parent = nullptr);
    ~WindowManager() override;

    // Opens or raises the window; activate brings the application forward too. False for an unknown id.
    bool open(const QString& id, bool activate = true);
    void close(const QString& id);
    QWidget* window(const QString& id) const;
    // What the windows show from now on: the state and each agent's hooks window's input. Every open window
    // is painted again from it.
    void show(UiState state, QList<HooksModel::Input> hooks);

Q_SIGNALS:
    void opened(const QString& id);
    // A press in one of the windows asks for the action.
    void actionTriggered(const UiAction& action);

private:
    QWidget* make(const QString& id);
    void refresh(QWidget* window);

    const Clock& m_clock;
    UiState m_state;
    QList<HooksModel::Input> m_hooks;
    QHash<QString, QPointer<QWidget>> m_windows;
};
