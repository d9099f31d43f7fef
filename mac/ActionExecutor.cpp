/*
 * Queues the answer with a zero-delay timer on the application object, so run itself never calls
 * done and a caller must be ready for it later.
 */
#include "mac/ActionExecutor.h"

#include <QCoreApplication>
#include <QTimer>

void ActionExecutor::run(const ActionDefinition& /*action*/,
                         const std::optional<QString>& /*frontmostBundleID*/,
                         std::optional<qint32> /*frontmostPID*/, Completion done)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done)] {
        done(ActionResult::Status::unknownAction,
             QCoreApplication::translate("ActionExecutor", "This action isn't defined on this Mac."));
    });
}
