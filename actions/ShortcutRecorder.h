#pragma once

#include "actions/MenuShortcutFinder.h"
#include "model/ActionStep.h"
#include "platform/KeyboardLayout.h"
#include "platform/RecorderPanel.h"
#include "platform/Workspace.h"
#include "protocol/PayloadRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

// Records a new keyboard shortcut typed on the desktop's own keyboard for a phone key. It opens the
// recorder panel, turns the last key pressed there into a keystroke step, keeps it in the running session
// and reports it by captured(); the user's cancel on the desktop (the panel's Cancel button or its close
// button) ends the session and reports cancelled(). It never talks to the phone and never writes a file:
// the shortcut session does both.
class ShortcutRecorder : public QObject {
    Q_OBJECT
public:
    struct Session {
        ShortcutRequest request;
        QString phoneID;
        QUuid connection;
        std::optional<ActionStep> step;
        std::optional<MenuShortcutFinder::Match> match;
        std::optional<Workspace::RunningApp> previousApp;
    };

    // panel may be null (no display): a recording then starts and waits, and no key is ever captured.
    ShortcutRecorder(Workspace& workspace, KeyboardLayout& layout, RecorderPanel* panel,
                     QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    const std::optional<Session>& session() const { return m_session; }

    // Starts a recording, silently replacing a running one.
    void begin(const ShortcutRequest& request, const QString& profileName, const QString& phoneID,
               const QUuid& connection);
    // Ends the recording without a signal.
    void stop(bool reactivatingPreviousApp);
    // The user's cancel on the desktop: stop(true), then cancelled() with the session as it was.
    void cancel();
    // The menu item found for step; dropped when it is for another request or an older step.
    void attachMatch(const std::optional<MenuShortcutFinder::Match>& match,
                     const std::optional<ActionStep>& step, const QUuid& requestID);

    // The keystroke step for a key pressed with those Mac modifier flags; absent for a key that types no
    // single printable character and has no name.
    std::optional<ActionStep> keystrokeStep(quint16 macKeyCode, quint64 flags) const;

Q_SIGNALS:
    void captured(const ShortcutRecorder::Session& session);
    void cancelled(const ShortcutRecorder::Session& session);

private:
    void handleKey(quint16 macKeyCode, quint64 flags);
    void showContent();

    Workspace& m_workspace;
    KeyboardLayout& m_layout;
    QPointer<RecorderPanel> m_panel;
    bool m_panelOpen = false;
    std::optional<Session> m_session;
    RecorderPanel::Content m_content;
};
