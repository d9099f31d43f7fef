#include "agents/hooks/HookProject.h"

#include "agents/hooks/PathRisk.h"

HookProject::HookProject(QString projectRoot, std::optional<QString> projectName)
    : root(std::move(projectRoot))
{
    if (projectName) {
        name = *projectName;
        return;
    }
    const QString last = PathRisk::lastPathComponent(root);
    name = last.isEmpty() || last == u'/' ? root : last;
}
