#pragma once

#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QSet>

// The simulated workspace: installed and running applications with window titles and icons, the one in
// front, and logs of every opening. Openings answer on the next turn of the loop, with an injected error,
// or never (to show that callers bound their wait).
class SimWorkspace final : public Workspace {
    Q_OBJECT
public:
    struct App {
        RunningApp running{};
        std::optional<QString> windowTitle{};
        std::optional<QString> installedPath{}; // absent: not installed
        std::optional<RgbaImage> icon{};
    };
    enum class Answer { success, error, never };

    QString ownID = QStringLiteral("pallisor-bridge");
    QList<QUrl> openedURLs;
    QSet<QString> refusedSchemes;
    QList<QString> openedApplications;
    QList<QString> openedTerminals; // folders
    Answer openAnswer = Answer::success;
    QString openError = QStringLiteral("The application could not be started.");
    bool terminalInstalled = true;
    int iconRenders = 0;
    QList<qint32> activations;

    // Adds (or replaces) an application; it is not in front until bringToFront().
    void addApp(const App& app);
    // Brings the application with that pid to the front and tells the listeners; pid 0: none in front.
    void bringToFront(qint32 pid);
    void setWindowTitle(qint32 pid, const std::optional<QString>& title);

    std::optional<RunningApp> frontmost() override;
    std::optional<QString> focusedWindowTitle(qint32 pid) override;
    std::optional<QString> ownBundleID() override { return ownID; }
    std::optional<QString> applicationPath(const QString& bundleID) override;
    void openURL(const QUrl& url, Done done) override;
    void openApplication(const QString& appPath, Done done) override;
    void openTerminal(const QString& folder, Done done) override;
    // Brings a known application to the front, as bringToFront() does; the pids asked for are kept.
    bool activate(qint32 pid) override;
    // Every simulated application has one window: it is the session's.
    RaisedWindow raiseSessionWindow(qint32 pid, const std::optional<QString>& folder) override;
    std::optional<RgbaImage> applicationIcon(const QString& appPath, int size) override;

    // A size × size picture of one colour with some transparency, to stand for an icon.
    static RgbaImage solidIcon(int size, quint32 rgba);

private:
    void answer(const Done& done);

    QList<App> m_apps;
    qint32 m_front = 0;
};
