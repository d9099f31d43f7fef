/*
 * Stands in for session actions and program starts. Session calls only count and report back;
 * program starts are logged, then passed to a real runner under a possibly redirected path.
 */
#include "platform/sim/SimDesktop.h"

#include <QCoreApplication>
#include <QTimer>

void SimDesktopSession::lockScreen(Done done)
{
    if (!error)
        ++locks;
    // The error is copied now, so changing it later doesn't alter this answer, and done runs from
    // the event loop, after this call has returned.
    QTimer::singleShot(0, QCoreApplication::instance(), [done, e = error] { done(e); });
}

void SimDesktopSession::startAreaScreenshot(Done done)
{
    if (!error)
        ++screenshots;
    QTimer::singleShot(0, QCoreApplication::instance(), [done, e = error] { done(e); });
}

void SimProcessRunner::run(const QString& program, const QStringList& arguments, const Options& options,
                           Finished done)
{
    ran.append(QStringList{program} + arguments);
    // Without a redirect the program stands for itself.
    m_real.run(redirect.value(program, program), arguments, options, std::move(done));
}

std::optional<QString> SimProcessRunner::launch(const QString& program, const QStringList& arguments,
                                                const std::optional<QString>& workingDirectory)
{
    launched.append(QStringList{program} + arguments);
    launchedIn.append(workingDirectory);
    return m_real.launch(redirect.value(program, program), arguments, workingDirectory);
}
