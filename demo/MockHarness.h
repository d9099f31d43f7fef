#pragma once

#include "base/Clock.h"
#include "demo/DemoScript.h"
#include "demo/StepTimer.h"
#include "model/MacContext.h"
#include "protocol/BridgeMessage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// Plays one demo script at a time on the main loop: waits each step's delay, builds the step's message at
// the moment it plays and reports it. It knows nothing of phones; whoever listens sends the messages on.
// The script's name is its playing state, and its last Mac context stands in for the live one.
class MockHarness : public QObject {
    Q_OBJECT
public:
    // The harness owns the timer it waits on; without one it waits on the boot-time clock.
    explicit MockHarness(const Clock& clock, StepTimer* timer = nullptr, QObject* parent = nullptr);

    // The name of the script that plays; absent when idle.
    const std::optional<QString>& playing() const { return m_playing; }
    // The last Mac context the script played. It outlives a script that ends by itself, not stop().
    const std::optional<MacContext>& lastContext() const { return m_lastContext; }

    // Stops whatever plays and starts this script from its first step. No message is played inside the
    // call. A script without steps ends at once, on a later turn of the loop.
    void play(const QString& name, const QList<DemoScript::Step>& steps, bool loops);
    void play(const DemoScript& script) { play(script.name, script.steps, script.loops); }
    // Stops the script, if any, and forgets its context.
    void stop();

Q_SIGNALS:
    void messagePlayed(const BridgeMessage& message);
    // The playing name was set or cleared.
    void playingChanged();

private:
    void waitForNextStep();
    void stepDue();
    void finish();

    const Clock& m_clock;
    StepTimer* m_timer;
    std::optional<QString> m_playing;
    std::optional<MacContext> m_lastContext;
    QList<DemoScript::Step> m_steps;
    bool m_loops = false;
    qsizetype m_next = 0;
    // Moves on with every play() and stop(), so a listener that restarts or stops the harness from inside
    // messagePlayed ends the pass of the script it interrupted.
    quint64 m_round = 0;
};
