/*
 * Builds the whole bridge around a message dispatcher in one object, with simulated desktop parts
 * and a temporary folder, so a test can feed the link and look at the results. Members are
 * initialised in the order they are declared, and later ones take earlier ones as arguments, so
 * the order of the declarations is part of the wiring. The manual clock is shared by the mock
 * harness, its timer, the audit log, the agent hub and the publisher.
 */
#pragma once

#include "actions/Builtins.h"
#include "actions/ContextMonitor.h"
#include "actions/ProfileStore.h"
#include "actions/ShortcutRecorder.h"
#include "agents/hub/AgentHub.h"
#include "base/Clock.h"
#include "bridge/BridgeStatus.h"
#include "bridge/ContextPublisher.h"
#include "bridge/PhoneMessageDispatcher.h"
#include "bridge/ShortcutSession.h"
#include "bridge/stores/AuditLog.h"
#include "demo/MockHarness.h"
#include "platform/UnavailableDesktop.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeys.h"
#include "platform/sim/SimRecorderPanel.h"
#include "platform/sim/SimWorkspace.h"
#include "tests/bridge/FakePhoneLink.h"
#include "tests/support/ManualStepTimer.h"
#include "tests/support/TempDataFolder.h"

// The parts behind the phone link, made as the controller makes them, on a fake link with two phone
// sessions, a data folder of their own with the built-in profiles, and a manual clock.
struct BridgeParts {
    static inline const QString pocketID = QStringLiteral("6F1C2A3B-1D2E-4F50-8A6B-7C8D9E0F1A2B");
    static inline const QString tabletID = QStringLiteral("0B6E2F9A-3C4D-4E5F-9A0B-1C2D3E4F5A6B");

    TempDataFolder folder;
    ManualClock clock;
    // Taken once, before a test can move the clock, and handed to the publisher as the start time.
    QDateTime startedAt = clock.now();
    FakePhoneLink link;
    QUuid pocket = link.addSession(pocketID, QStringLiteral("Pocket"));
    QUuid tablet = link.addSession(tabletID, QStringLiteral("Tablet"));
    BridgeStatus status;
    // Given the system clock, so moving the manual one does not change the time it is handed.
    ProfileStore profiles{folder.path(), Clock::system()};
    UnavailableDesktop desktop;
    LayoutMap layoutMap{desktop.layout()};
    ContextMonitor monitor{desktop};
    Builtins builtins{desktop};
    // Kept as a plain pointer so that tests can reach the timer; it must be declared before the
    // harness that takes it over.
    ManualStepTimer* demoTimer = new ManualStepTimer(clock); // the harness owns it
    MockHarness mock{clock, demoTimer};
    AuditLog audit{folder.auditLogPath(), clock};
    AgentHub agents{folder.path(), clock};
    SimWorkspace workspace;
    SimKeyboardLayout layout;
    SimAccessibility accessibility;
    SimRecorderPanel panel;
    ShortcutRecorder recorder{workspace, layout, &panel};
    ContextPublisher publisher{link,
                               ContextPublisher::Sources{profiles, monitor, builtins, mock},
                               status,
                               clock,
                               QStringLiteral("Studio"),
                               startedAt};
    ShortcutSession shortcuts{recorder, accessibility, layoutMap, link, profiles, audit};
    PhoneMessageDispatcher dispatcher{PhoneMessageDispatcher::Collaborators{
        link, publisher, shortcuts, profiles, monitor, builtins, layoutMap, audit, agents}};

    // Runs after the members are built, so the folder and the store exist when the presets are
    // written.
    BridgeParts() { profiles.writePresets(); }

    // Sets the monitor's state directly, without going through the desktop. An empty title becomes
    // no title at all.
    void bringToFront(const QString& bundleID, const QString& appName, const QString& title = {})
    {
        monitor.frontmost = ContextMonitor::FrontmostApp{
            bundleID, appName, 4242, title.isEmpty() ? std::nullopt : std::optional(title)};
    }

    // Entries are decoded from the folder's JSON, not asked of the AuditLog object, so a test sees
    // them in their stored form.
    QList<AuditEntry> auditEntries() const
    {
        QList<AuditEntry> entries;
        for (const JSONValue& value : folder.auditEntries())
            entries.append(AuditEntry::fromJson(value, QString()));
        return entries;
    }
};
