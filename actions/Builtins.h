#pragma once

#include "actions/StepError.h"
#include "platform/Desktop.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The commands a builtin step names: lock the screen, an area screenshot, volume, play/pause, mute, a
// terminal in the current project and its git status. The controller also reads the volume and the mute
// state from here for every context it sends.
class Builtins : public QObject {
    Q_OBJECT
public:
    // How long an opening (the terminal) may take to answer before the step is answered anyway.
    static constexpr auto openingWait = std::chrono::seconds(10);
    static constexpr auto gitTimeout = std::chrono::seconds(15);
    // The longest one request for the document in front waits for its application.
    static constexpr auto documentRequestWait = std::chrono::milliseconds(1500);
    static inline const QString gitPath = QStringLiteral("/usr/bin/git");

    explicit Builtins(Desktop& desktop, QObject* parent = nullptr);

    // The folder to use when the window in front names no project; set from the configuration.
    std::optional<QString> defaultProjectDirectory;

    Desktop& desktop() const { return m_desktop; }

    // Runs "name" or "name:argument"; done is called once, on the main loop.
    void run(const QString& identifier, std::optional<qint32> frontmostPID, StepDone done);

    std::optional<double> currentVolume() const;
    std::optional<bool> isMuted() const;

    // The nearest folder above a file that holds ".git", else the nearest holding a project file; only for
    // absolute paths.
    static std::optional<QString> projectRoot(const QString& path);
    // The project of the document in the window in front, else the default one; the document is read off
    // the main loop within Accessibility::operationTime, and done gets the answer on it.
    using FolderDone = std::function<void(Expected<QString, StepError>)>;
    void projectDirectory(std::optional<qint32> frontmostPID, FolderDone done);
    // "branch · N changed" or "branch · clean".
    static QString summarizeGitStatus(const QString& output);

    void setOpeningWait(std::chrono::milliseconds wait) { m_openingWait = wait; }

    // The volume step's number: sign, digits, fraction and exponent only, and finite.
    static std::optional<double> parseVolumeStep(const QString& text);

private:
    Expected<AudioOutput::Device, StepError> defaultOutputDevice() const;
    // Each answers once, through done, with the new volume or mute state.
    void changeVolume(double change, std::function<void(Expected<double, StepError>)> done);
    void toggleMute(std::function<void(Expected<bool, StepError>)> done);
    void playPause(StepDone done);
    void gitStatus(const QString& folder, StepDone done);

    Desktop& m_desktop;
    std::chrono::milliseconds m_openingWait = openingWait;
};
