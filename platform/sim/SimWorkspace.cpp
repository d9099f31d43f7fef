/*
 * Holds a list of apps and the pid in front, and answers workspace queries by searching that list.
 * Raising a window goes through activate() and bringToFront(), which emits the change. Open
 * requests are logged and then share answer(), which reports the scripted outcome from the event
 * loop.
 */
#include "platform/sim/SimWorkspace.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstring>

void SimWorkspace::addApp(const App& app)
{
    for (App& existing : m_apps)
        if (existing.running.pid == app.running.pid) {
            // Replacing in place keeps one entry per pid, so the searches by pid below can stop at
            // the first match.
            existing = app;
            return;
        }
    m_apps.append(app);
}

void SimWorkspace::bringToFront(qint32 pid)
{
    m_front = pid;
    // A pid with no app still becomes the front one; the signal then carries an absent app.
    Q_EMIT activated(frontmost());
}

bool SimWorkspace::activate(qint32 pid)
{
    // Attempts are logged even when the pid is unknown, in which case the front app stays as it
    // was.
    activations.append(pid);
    for (const App& app : m_apps) {
        if (app.running.pid == pid) {
            bringToFront(pid);
            return true;
        }
    }
    return false;
}

Workspace::RaisedWindow SimWorkspace::raiseSessionWindow(qint32 pid, const std::optional<QString>&)
{
    if (!activate(pid))
        return {};
    // activate() has already changed the front app, so frontmost() names the one just raised.
    return {RaisedWindow::Kind::theSessionsWindow, frontmost() ? frontmost()->name : std::nullopt};
}

void SimWorkspace::setWindowTitle(qint32 pid, const std::optional<QString>& title)
{
    for (App& app : m_apps)
        if (app.running.pid == pid)
            app.windowTitle = title;
}

std::optional<Workspace::RunningApp> SimWorkspace::frontmost()
{
    for (const App& app : m_apps)
        if (app.running.pid == m_front)
            return app.running;
    return std::nullopt;
}

std::optional<QString> SimWorkspace::focusedWindowTitle(qint32 pid)
{
    for (const App& app : m_apps)
        if (app.running.pid == pid)
            return app.windowTitle;
    return std::nullopt;
}

std::optional<QString> SimWorkspace::applicationPath(const QString& bundleID)
{
    // An entry without an installed path is passed over, so a later one with the same bundle ID
    // can still answer.
    for (const App& app : m_apps)
        if (app.running.bundleID == bundleID && app.installedPath)
            return app.installedPath;
    return std::nullopt;
}

void SimWorkspace::answer(const Done& done)
{
    // Here done is dropped uncalled, as with a request that gets no reply.
    if (openAnswer == Answer::never)
        return;
    std::optional<QString> error;
    if (openAnswer == Answer::error)
        error = openError;
    // With this as context, the pending answer is discarded if the workspace is destroyed first.
    QTimer::singleShot(0, this, [done, error] { done(error); });
}

void SimWorkspace::openURL(const QUrl& url, Done done)
{
    // A refused scheme is neither logged in openedURLs nor subject to openAnswer: it reports its
    // error even when that is set to never.
    if (refusedSchemes.contains(url.scheme())) {
        QTimer::singleShot(0, this, [done, url] { done(QStringLiteral("refused: ") + url.toString()); });
        return;
    }
    openedURLs.append(url);
    answer(done);
}

void SimWorkspace::openApplication(const QString& appPath, Done done)
{
    openedApplications.append(appPath);
    answer(done);
}

void SimWorkspace::openTerminal(const QString& folder, Done done)
{
    if (!terminalInstalled) {
        QTimer::singleShot(0, this, [done] { done(tr("No terminal is installed.")); });
        return;
    }
    openedTerminals.append(folder);
    answer(done);
}

std::optional<RgbaImage> SimWorkspace::applicationIcon(const QString& appPath, int size)
{
    for (const App& app : m_apps)
        if (app.installedPath == appPath && app.icon) {
            ++iconRenders;
            RgbaImage scaled = solidIcon(size, 0);
            // Nearest-neighbour is enough for a test picture.
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    // Integer division maps each target pixel to a source pixel: from 32 wide to
                    // size 16, x = 5 reads column 10 and the last, 15, reads 30. As x stays below
                    // size, sx stays below the width.
                    const int sx = x * app.icon->width / size;
                    const int sy = y * app.icon->height / size;
                    std::memcpy(scaled.pixels.data() + (y * size + x) * 4,
                                app.icon->pixels.constData() + (sy * app.icon->width + sx) * 4, 4);
                }
            return scaled;
        }
    return std::nullopt;
}

RgbaImage SimWorkspace::solidIcon(int size, quint32 rgba)
{
    // The bytes may start uninitialized because the loop writes all four of every pixel.
    RgbaImage image{size, size, QByteArray(size * size * 4, Qt::Uninitialized)};
    for (int i = 0; i < size * size; ++i) {
        // Bytes are stored red first whatever the machine's byte order: 0xff8000ff becomes ff, 80,
        // 00, ff.
        image.pixels[i * 4 + 0] = char((rgba >> 24) & 0xff);
        image.pixels[i * 4 + 1] = char((rgba >> 16) & 0xff);
        image.pixels[i * 4 + 2] = char((rgba >> 8) & 0xff);
        image.pixels[i * 4 + 3] = char(rgba & 0xff);
    }
    return image;
}
