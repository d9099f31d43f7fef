#pragma once

#include "actions/KeyCodes.h"
#include "actions/ProfileStore.h"
#include "actions/ShortcutRecorder.h"
#include "bridge/phones/PhoneLink.h"
#include "bridge/stores/AuditLog.h"
#include "platform/Accessibility.h"
#include "protocol/PayloadRecords.h"

#include <QObject>
#include <QString>
#include <QUuid>

// A phone's recording of a new shortcut on this computer's keyboard: starts and cancels the recorder, tells
// the phone what was captured (and, once the menu search finds it, the menu item's title), and saves the
// capture as a recorded action of the profile.
class ShortcutSession : public QObject {
    Q_OBJECT
public:
    // layout is the desktop's layout map.
    ShortcutSession(ShortcutRecorder& recorder, Accessibility& accessibility, LayoutMap& layout,
                    PhoneLink& link, ProfileStore& profiles, AuditLog& audit, QObject* parent = nullptr);

    void record(const ShortcutRequest& request, const QString& phoneID, const QUuid& connectionID);
    void cancel(const ShortcutRequest& request, const QString& phoneID, const QUuid& connectionID);
    void save(const ShortcutRequest& request, const QString& phoneID, const QUuid& connectionID);

    // What the recorder reports.
    void captured(const ShortcutRecorder::Session& session);
    void cancelled(const ShortcutRecorder::Session& session);

    // What a captured status says when the menus can't be read to name the shortcut.
    static QString menusUnreachableText();

Q_SIGNALS:
    // A new recorded action was saved: the profile set changed.
    void profilesChanged();

private:
    void sendStatus(const ShortcutStatus& status, const QString& phoneID, const QUuid& connectionID);

    ShortcutRecorder& m_recorder;
    Accessibility& m_accessibility;
    LayoutMap& m_layout;
    PhoneLink& m_link;
    ProfileStore& m_profiles;
    AuditLog& m_audit;
};
