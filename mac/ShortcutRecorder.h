#pragma once

#include "kit/models/ActionStep.h"
#include "kit/protocol/PayloadRecords.h"
#include "mac/ContextMonitor.h"
#include "mac/MenuShortcutFinder.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// Records a new keyboard shortcut typed on the desktop's own keyboard. No key monitor or recording panel is
// wired in yet: a recording starts and waits, and no key is ever captured.
class ShortcutRecorder {
public:
    struct Session {
        ShortcutRequest request;
        QString phoneID;
        QUuid connection;
        std::optional<ActionStep> step;
        std::optional<MenuShortcutFinder::Match> match;
        std::optional<ContextMonitor::FrontmostApp> previousApp;
    };

    std::optional<Session> session;
    std::function<void(const Session&)> onCapture;
    std::function<void(const Session&)> onCancel;

    void begin(const ShortcutRequest& request, const QString& /*profileName*/, const QString& phoneID,
               const QUuid& connection)
    {
        session = Session{request, phoneID, connection, std::nullopt, std::nullopt, std::nullopt};
    }

    void stop(bool /*reactivatingPreviousApp*/) { session.reset(); }

    void attachMatch(const MenuShortcutFinder::Match& match, const ActionStep& step, const QUuid& requestID)
    {
        if (session && session->request.requestID == requestID && session->step == step)
            session->match = match;
    }
};
