#pragma once

#include "platform/Workspace.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

// An opening (an application, a terminal, a URL) whose answer is waited for at most `wait`: the returned
// callback passes the answer on once; when none came in time, done is called as if it had succeeded (the
// request was handed over; a launcher that never reports must not leave the press unanswered). Later
// answers are dropped, and nothing is called once context is gone.
namespace BoundedOpeningDetail {
struct Pending {
    Workspace::Done done;
    QPointer<QObject> guard;
    void finish(const std::optional<QString>& error)
    {
        if (!guard || !done)
            return;
        auto call = std::move(done);
        done = nullptr;
        call(error);
    }
};
} // namespace BoundedOpeningDetail

inline Workspace::Done boundedOpening(QObject* context, std::chrono::milliseconds wait, Workspace::Done done)
{
    auto pending = std::make_shared<BoundedOpeningDetail::Pending>();
    pending->done = std::move(done);
    pending->guard = context;
    static const std::optional<QString> noError;
    QTimer::singleShot(wait, context, [pending] { pending->finish(noError); });
    return [pending](const std::optional<QString>& error) { pending->finish(error); };
}
