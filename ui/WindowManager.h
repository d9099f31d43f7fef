#pragma once

#include "ui/models/HooksModel.h"
#include "ui/models/UiState.h"
#include "ui/widgets/Widgets.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

// The application's four windows, one per id ("setup", "pair", "hooks", "codex-hooks"): opening an id whose
// window is open brings that window forward instead of making a second one. A closed window is gone; the
// next opening builds it afresh from the state of the moment.
class WindowManager : public QObject {
    Q_OBJECT
public:
    // Where the windows take what they show.
    struct Source {
        std::function<UiState()> state;
        std::function<QDateTime()> now;
        std::function<HooksModel::Input(HookInstaller::Target)> hooks;
    };

    explicit WindowManager(Source source, QObject* parent = nullptr);
    ~WindowManager() override;
    void setPerform(Widgets::Perform perform) { m_perform = std::move(perform); }

    // Opens or raises the window; activate brings the application forward too. False for an unknown id.
    bool open(const QString& id, bool activate = true);
    void close(const QString& id);
    QWidget* window(const QString& id) const;
    // Repaints every open window from the source.
    void refresh();

Q_SIGNALS:
    void opened(const QString& id);

private:
    QWidget* make(const QString& id);
    void refresh(QWidget* window);

    Source m_source;
    Widgets::Perform m_perform;
    QHash<QString, QPointer<QWidget>> m_windows;
};
