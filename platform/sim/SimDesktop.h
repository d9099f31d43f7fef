#pragma once

#include "base/SystemProcessRunner.h"
#include "platform/Desktop.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeys.h"
#include "platform/sim/SimSound.h"
#include "platform/sim/SimWorkspace.h"

#include <QHash>

// Locks and screenshots that only count; an error can be injected.
class SimDesktopSession final : public DesktopSession {
public:
    int locks = 0;
    int screenshots = 0;
    std::optional<QString> error;

    void lockScreen(Done done) override;
    void startAreaScreenshot(Done done) override;
};

// Real child processes, with absolute program paths redirected to test stubs where a test says so, and a
// log of every program asked for.
class SimProcessRunner final : public ProcessRunner {
public:
    explicit SimProcessRunner(std::chrono::milliseconds grace = std::chrono::milliseconds(200))
        : m_real(grace)
    {
    }

    QHash<QString, QString> redirect; // program asked for → program run
    QList<QStringList> ran;           // program followed by its arguments
    QList<QStringList> launched;
    QList<std::optional<QString>> launchedIn; // working folders of the launches

    void run(const QString& program, const QStringList& arguments, const Options& options,
             Finished done) override;
    std::optional<QString> launch(const QString& program, const QStringList& arguments,
                                  const std::optional<QString>& workingDirectory) override;

private:
    SystemProcessRunner m_real;
};

// The simulated desktop: every facility in memory, scripted by tests and the demo.
class SimDesktop final : public Desktop {
public:
    SimAccessibility accessibilitySim;
    SimKeyPoster keysSim;
    SimKeyboardLayout layoutSim;
    SimWorkspace workspaceSim;
    SimAudioOutput audioSim;
    SimMediaPlayers playersSim;
    SimDesktopSession sessionSim;
    SimProcessRunner processesSim;

    // Grants or takes away control of the desktop (key events and the accessibility interface together).
    void setTrusted(bool trusted)
    {
        keysSim.available = trusted;
        accessibilitySim.trusted = trusted;
    }

    Accessibility& accessibility() override { return accessibilitySim; }
    KeyPoster& keys() override { return keysSim; }
    KeyboardLayout& layout() override { return layoutSim; }
    Workspace& workspace() override { return workspaceSim; }
    AudioOutput& audio() override { return audioSim; }
    MediaPlayers& mediaPlayers() override { return playersSim; }
    DesktopSession& session() override { return sessionSim; }
    ProcessRunner& processes() override { return processesSim; }
};
