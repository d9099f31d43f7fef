/*
 * Gives the base answers of a workspace, for derived classes to override.
 */
#include "platform/Workspace.h"

std::optional<QString> Workspace::installedApplication(const QStringList& bundleIDs, const QString&)
{
    // List order decides: of {a, b} with only b installed, b is returned.
    for (const QString& bundleID : bundleIDs)
        if (applicationPath(bundleID))
            return bundleID;
    return std::nullopt;
}

std::optional<QString> Workspace::defaultApplication(const QUrl&)
{
    return std::nullopt;
}

std::optional<QString> Workspace::applicationOfProcess(qint32)
{
    return std::nullopt;
}

bool Workspace::opensFiles(const QString&)
{
    return false;
}

void Workspace::openWithApplication(const QString& appPath, const QString&, Done done)
{
    // The path isn't passed on, in step with opensFiles() answering false.
    openApplication(appPath, std::move(done));
}
