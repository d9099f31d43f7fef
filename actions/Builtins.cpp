/*
 * Carries out the commands that a builtin step names, and reports each through a StepDone as a
 * message, a plain success or a StepError. run() splits the text into name and argument and picks
 * the branch, which calls the desktop's service for it. Volume and mute share one lookup of the
 * default output device, while the terminal and git commands first find a folder through
 * projectDirectory(). Callbacks that can arrive late hold a QPointer or are bound to this object.
 */
#include "actions/Builtins.h"
#include "model/ThisComputer.h"

#include "actions/BoundedOpening.h"
#include "base/FolderWalk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Answers on the next turn of the loop, so every command answers asynchronously, as the slow ones do.
void answerLater(QObject* context, const StepDone& done, StepResult result)
{
    // The callback and the result are copied into the timer's function, because the caller's own
    // are gone when it fires. If context is destroyed first, nothing is called.
    QTimer::singleShot(0, context, [done, result] { done(result); });
}

QString notAvailable(const QString& name)
{
    return Builtins::tr("“%1” isn't available in this bridge version yet.").arg(name);
}

} // namespace

Builtins::Builtins(Desktop& desktop, QObject* parent) : QObject(parent), m_desktop(desktop) {}

void Builtins::run(const QString& identifier, std::optional<qint32> frontmostPID, StepDone done)
{
    // Split once at a ":" with empty pieces dropped: leading colons are skipped, the first piece is the
    // name and whatever follows its colon the argument; with no piece at all the name is the whole text.
    qsizetype start = 0;
    // "system.volume:-4" gives the name "system.volume" and the argument "-4", "::mac.lock" gives
    // "mac.lock", and ":" has no piece, so it stays ":".
    while (start < identifier.size() && identifier.at(start) == QLatin1Char(':'))
        ++start;
    QString name = identifier;
    std::optional<QString> argument;
    if (start < identifier.size()) {
        const qsizetype colon = identifier.indexOf(QLatin1Char(':'), start);
        name = identifier.mid(start, colon < 0 ? -1 : colon - start);
        // Only the first colon after the name splits, so "a:b:c" has the argument "b:c". Nothing
        // after the colon leaves the argument unset, and "system.volume:" then takes the default
        // step.
        if (colon >= 0 && colon + 1 < identifier.size())
            argument = identifier.mid(colon + 1);
    }

    QPointer<Builtins> self(this);
    if (name == QStringLiteral("mac.lock")) {
        // ActionExecutor::run() looks at this before the first step, but the permission can change
        // while earlier steps wait.
        if (!m_desktop.controlGranted())
            return answerLater(this, done,
                               Unexpected{StepError::needsPermission(m_desktop.permissionMessage())});
        m_desktop.session().lockScreen([self, done](std::optional<QString> error) {
            if (self)
                done(error ? stepFailed(*error) : StepResult(std::nullopt));
        });
        return;
    }
    if (name == QStringLiteral("screenshot.annotate")) {
        m_desktop.session().startAreaScreenshot([self, done](std::optional<QString> error) {
            if (!self)
                return;
            if (error)
                done(stepFailed(tr("Couldn't start a screenshot: %1").arg(*error)));
            else
                done(StepResult(std::optional(tr("Select an area on %1.").arg(ThisComputer::name()))));
        });
        return;
    }
    if (name == QStringLiteral("system.volume")) {
        const QString step = argument.value_or(QStringLiteral("+4"));
        const auto change = parseVolumeStep(step);
        if (!change)
            return answerLater(this, done, stepFailed(tr("Bad volume step “%1”.").arg(step)));
        // The step counts in percent and the device in fractions of 1, so "+4" becomes 0.04; from
        // 0.5 the volume goes to 0.54 and the message is "54%".
        changeVolume(*change / 100.0, [self, done](Expected<double, StepError> volume) {
            if (!self)
                return;
            // changeVolume() calls back at once when there is no device to change, so both
            // outcomes go through answerLater() to keep the answer out of this call.
            if (!volume)
                return answerLater(self, done, Unexpected{volume.error()});
            // Rounded, not cut off: 0.57 held as a float is slightly less than 0.57, and cutting
            // would show 56%.
            const auto percent = static_cast<long long>(std::round(volume.value() * 100.0));
            answerLater(self, done, StepResult(std::optional(QString::number(percent) + QLatin1Char('%'))));
        });
        return;
    }
    if (name == QStringLiteral("media.playPause"))
        return playPause(std::move(done));
    if (name == QStringLiteral("system.muteToggle")) {
        toggleMute([self, done](Expected<bool, StepError> muted) {
            if (!self)
                return;
            if (!muted)
                return answerLater(self, done, Unexpected{muted.error()});
            answerLater(self, done,
                        StepResult(std::optional(muted.value() ? tr("Sound muted") : tr("Sound on"))));
        });
        return;
    }
    if (name == QStringLiteral("dev.terminalInProject")) {
        return projectDirectory(frontmostPID, [this, done](Expected<QString, StepError> folder) {
            if (!folder)
                return done(Unexpected{folder.error()});
            // Only the last part of the path is shown to the user: "app" for "/work/app".
            const QString folderName = QFileInfo(folder.value()).fileName();
            m_desktop.workspace().openTerminal(
                folder.value(),
                boundedOpening(this, m_openingWait, [done, folderName](std::optional<QString> error) {
                    done(error ? stepFailed(*error) : StepResult(std::optional(folderName)));
                }));
        });
    }
    if (name == QStringLiteral("dev.gitStatus")) {
        return projectDirectory(frontmostPID, [this, done](Expected<QString, StepError> folder) {
            if (!folder)
                return done(Unexpected{folder.error()});
            gitStatus(folder.value(), done);
        });
    }
    // An unknown name ends here as a failure, so the step is still answered and the run can
    // finish.
    answerLater(this, done, stepFailed(notAvailable(name)));
}

void Builtins::playPause(StepDone done)
{
    if (!m_desktop.controlGranted())
        return answerLater(this, done, Unexpected{StepError::needsPermission(m_desktop.permissionMessage())});
    // A player on the session bus takes it first; without one the media key goes to whatever listens.
    QPointer<Builtins> self(this);
    m_desktop.mediaPlayers().playPause([self, done](bool handled) {
        if (!self)
            return;
        // The step succeeds without a message whether a player took the command or the key was
        // posted in its place.
        if (!handled)
            self->m_desktop.keys().postMediaKey(KeyPoster::MediaKey::playPause);
        done(StepResult(std::nullopt));
    });
}

void Builtins::gitStatus(const QString& folder, StepDone done)
{
    ProcessRunner::Options options;
    options.timeout = gitTimeout;
    QPointer<Builtins> self(this);
    // -C makes git work in the folder without changing this process's own directory. --branch puts
    // the "## " line first in the output, which summarizeGitStatus() relies on.
    m_desktop.processes().run(gitPath,
                              {QStringLiteral("-C"), folder, QStringLiteral("status"),
                               QStringLiteral("--short"), QStringLiteral("--branch")},
                              options, [self, done](Expected<ProcessRunner::Result, QString> outcome) {
                                  if (!self)
                                      return;
                                  if (!outcome)
                                      return done(couldntRun(gitPath, outcome.error()));
                                  const ProcessRunner::Result& result = outcome.value();
                                  if (result.status != 0)
                                      return done(stepFailed(result.standardError.isEmpty()
                                                                 ? tr("git status failed.")
                                                                 : result.standardError));
                                  done(StepResult(std::optional(summarizeGitStatus(result.standardOutput))));
                              });
}

Expected<AudioOutput::Device, StepError> Builtins::defaultOutputDevice() const
{
    const auto device = m_desktop.audio().defaultDevice();
    // A device number of 0 counts as no device, so callers that get a value never have to test for
    // it.
    if (!device || *device == 0)
        return Unexpected{StepError::failed(tr("No sound output device."))};
    return *device;
}

// No device and a device without volume control both give nullopt, which keeps them apart from
// 0.0, a volume turned all the way down.
std::optional<double> Builtins::currentVolume() const
{
    const auto device = defaultOutputDevice();
    if (!device || !m_desktop.audio().has(device.value(), AudioOutput::Property::volume))
        return std::nullopt;
    return m_desktop.audio().volume(device.value());
}

std::optional<bool> Builtins::isMuted() const
{
    const auto device = defaultOutputDevice();
    if (!device || !m_desktop.audio().has(device.value(), AudioOutput::Property::mute))
        return std::nullopt;
    return m_desktop.audio().isMuted(device.value());
}

void Builtins::changeVolume(double change, std::function<void(Expected<double, StepError>)> done)
{
    // One device read for the whole press.
    auto device = defaultOutputDevice();
    if (!device)
        return done(Unexpected{device.error()});
    AudioOutput& audio = m_desktop.audio();
    if (!audio.has(device.value(), AudioOutput::Property::volume))
        return done(Unexpected{StepError::failed(tr("This sound output has no volume control."))});
    // A volume that can't be read counts as 0.5, so a step of +4 then sets 0.54. The clamp keeps
    // the ends: 0.98 + 0.04 gives 1.0, and 0.02 - 0.04 gives 0.0.
    const auto next =
        static_cast<float>(std::clamp(audio.volume(device.value()).value_or(0.5) + change, 0.0, 1.0));
    // Raising the volume unmutes; a failure to unmute leaves the new volume in place.
    const bool unmute = change > 0 && audio.has(device.value(), AudioOutput::Property::mute) &&
                        audio.isMuted(device.value()) == true;
    QPointer<Builtins> self(this);
    audio.setVolume(device.value(), next, [self, device = device.value(), next, unmute, done](bool ok) {
        if (!self)
            return;
        if (!ok)
            return done(Unexpected{StepError::failed(tr("Couldn't change the volume."))});
        // Done only after the volume was set, and on the device read at the start, so a new
        // default output in the meantime isn't unmuted by mistake.
        if (unmute)
            self->m_desktop.audio().setMuted(device, false, [](bool) {});
        // This is the volume that was asked for; it isn't read back from the device.
        done(double(next));
    });
}

void Builtins::toggleMute(std::function<void(Expected<bool, StepError>)> done)
{
    auto device = defaultOutputDevice();
    if (!device)
        return done(Unexpected{device.error()});
    if (!m_desktop.audio().has(device.value(), AudioOutput::Property::mute))
        return done(Unexpected{StepError::failed(tr("This sound output can't be muted."))});
    const auto muted = m_desktop.audio().isMuted(device.value());
    // An unreadable state isn't taken for "not muted", because the opposite of an unknown state
    // can't be chosen.
    if (!muted)
        return done(Unexpected{StepError::failed(tr("Couldn't read the mute state."))});
    const bool next = !*muted;
    // The callback uses only its copies of done and next, so it needs no guard of its own; the one
    // that run() passes in checks whether the object still lives.
    m_desktop.audio().setMuted(device.value(), next, [done, next](bool ok) {
        if (!ok)
            return done(Unexpected{StepError::failed(tr("Couldn't change the mute state."))});
        done(next);
    });
}

std::optional<double> Builtins::parseVolumeStep(const QString& text)
{
    // Accepts "4", "+4", "-2.5", ".5" and "1e1", which is 10, and refuses empty text, "4%", " 4",
    // "inf" and "nan". With \z a line break at the end is refused too, which $ would let through.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The C locale makes the point the decimal sign whatever the user's settings are.
    const double value = QLocale::c().toDouble(text.startsWith(QLatin1Char('+')) ? text.mid(1) : text, &ok);
    // "1e999" fits the pattern but is too large for a double, so it is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> Builtins::projectRoot(const QString& path)
{
    // Another application's document path: only an absolute one is walked, and never "/" itself.
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    // A path ending in "/" is itself the starting folder; otherwise the search starts from the
    // file's parent, so "/work/app/main.cpp" starts at "/work/app".
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : QFileInfo(path).absolutePath();
    const FolderWalk::Limits limits{std::nullopt, false};
    // The search for git comes first and wins even over a nearer project file: with "/repo/.git"
    // and "/repo/ios/App.xcodeproj", a file in "/repo/ios" belongs to "/repo".
    if (auto root = FolderWalk::nearestGit(folder, limits))
        return root;
    // Without git, the nearest folder with a project file.
    return FolderWalk::nearest(folder, limits, [](const QString& candidate) {
        // Xcode projects and workspaces are folders on disk, so the listing has to include folders
        // as well as files.
        const QStringList entries =
            QDir(candidate).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return std::any_of(entries.begin(), entries.end(), [](const QString& entry) {
            return entry.endsWith(QStringLiteral(".xcodeproj")) ||
                   entry.endsWith(QStringLiteral(".xcworkspace")) || entry == QStringLiteral("Package.swift");
        });
    });
}

void Builtins::projectDirectory(std::optional<qint32> frontmostPID, FolderDone done)
{
    // Called only while this object lives: both roads below are bound to it.
    const auto answer = [this, done](std::optional<QString> root) {
        // The order is the project found, then the configured folder, then an error that tells the
        // user both ways out.
        if (root)
            return done(*root);
        if (defaultProjectDirectory)
            return done(*defaultProjectDirectory);
        done(Unexpected{StepError::failed(
            tr("Open a project in your editor first, or set devProjectDirectory in config.json."))});
    };
    Accessibility& accessibility = m_desktop.accessibility();
    if (!frontmostPID) {
        // With no application in front there is no document to ask for, so only the configured
        // folder is left; the timer keeps this road asynchronous like the other one.
        QTimer::singleShot(0, this, [answer] { answer(std::nullopt); });
        return;
    }
    accessibility.run<std::optional<QString>>(
        AccessibilityDeadline(Accessibility::operationTime, documentRequestWait), this,
        [&accessibility,
         pid = *frontmostPID](const AccessibilityDeadline& deadline) -> std::optional<QString> {
            // Missing permission isn't reported as such here; it counts as no document found, so
            // the configured folder can still be used.
            if (!accessibility.isTrusted())
                return std::nullopt;
            const auto document = accessibility.focusedDocument(pid, deadline);
            // The document comes as URL text. A missing one becomes an empty URL, which is
            // invalid, and a document that isn't a local file has no folder to search.
            const QUrl url(document.value_or(QString()));
            if (!url.isValid() || !url.isLocalFile())
                return std::nullopt;
            return projectRoot(url.toLocalFile());
        },
        [answer](std::optional<std::optional<QString>> root) { answer(root.value_or(std::nullopt)); });
}

QString Builtins::summarizeGitStatus(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString branch = QStringLiteral("?");
    // Everything after "## " is kept, including what git adds about the upstream branch. A first
    // line without that mark is used whole, and empty output leaves "?".
    if (!lines.isEmpty())
        branch = lines.first().startsWith(QStringLiteral("## ")) ? lines.first().mid(3) : lines.first();
    if (lines.size() >= 2)
        return branch + QStringLiteral(" · ") + QString::number(lines.size() - 1) +
               QStringLiteral(" changed");
    // Reached with one line or none, so empty output reads "? · clean".
    return branch + QStringLiteral(" · clean");
}
