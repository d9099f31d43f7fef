#pragma once

#include "base/Expected.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Why a step of an action did not run: the desktop may not be controlled, or the step failed. Each carries
// the text the user reads.
struct StepError {
    enum class Kind { needsPermission, failed };
    Kind kind = Kind::failed;
    QString text;

    static StepError failed(QString text) { return StepError{Kind::failed, std::move(text)}; }
    static StepError needsPermission(QString text)
    {
        return StepError{Kind::needsPermission, std::move(text)};
    }
    bool operator==(const StepError&) const = default;
};

// A step's answer: its message for the user (absent when it has none), or its error.
using StepResult = Expected<std::optional<QString>, StepError>;
using StepDone = std::function<void(StepResult)>;

// The answer of a step that failed with this text.
inline StepResult stepFailed(QString text)
{
    return Unexpected{StepError::failed(std::move(text))};
}

// The answer of a step whose program couldn't be started.
inline StepResult couldntRun(const QString& path, const QString& reason)
{
    return stepFailed(QCoreApplication::translate("ActionExecutor", "Couldn't run %1: %2").arg(path, reason));
}
