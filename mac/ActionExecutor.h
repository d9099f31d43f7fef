#pragma once

#include "kit/models/ActionDefinition.h"
#include "kit/models/ActionResult.h"
#include "mac/Builtins.h"

#include <QString>

#include <functional>
#include <optional>

// Runs a key's action step by step. No step runner is wired in yet: every action is answered as not defined
// here, on the next turn of the loop, so callers see the same asynchronous shape as a real run.
class ActionExecutor {
public:
    using Completion = std::function<void(ActionResult::Status, std::optional<QString>)>;

    explicit ActionExecutor(Builtins& builtins) : m_builtins(builtins) {}

    void run(const ActionDefinition& action, const std::optional<QString>& frontmostBundleID,
             std::optional<qint32> frontmostPID, Completion done);

private:
    Builtins& m_builtins;
};
