#pragma once

#include "base/TextCodecs.h"
#include "protocol/PhoneMessage.h"
#include "tests/support/TestPhone.h"

#include <QTest>

#include <functional>
#include <optional>

// What a test phone does with a desktop the bridge controls: press a key and read the answer, and follow the
// contexts the bridge sends.
namespace PhoneDeck {

// Presses the key of that action and waits for the bridge's answer; absent when none came.
inline std::optional<ActionResult> press(TestPhone& phone, const QString& actionID)
{
    const qsizetype seen = qsizetype(phone.frames().size());
    phone.sendMessage(PhoneMessage::actionInvoke(ActionInvoke{TextCodecs::randomUuid(), actionID}));
    if (!phone.waitForFrameType(QStringLiteral("action.result"), seen))
        return std::nullopt;
    for (qsizetype i = seen; i < qsizetype(phone.frames().size()); ++i)
        if (phone.frames().at(size_t(i)).type == QStringLiteral("action.result"))
            return *phone.messageAt(i)->as<ActionResult>();
    return std::nullopt;
}

// The bridge's answer to the press with that invocation id, once it has come; absent when none came in time.
inline std::optional<ActionResult> answerTo(TestPhone& phone, const QUuid& invocation,
                                            int timeoutMs = TestPhone::waitMillis)
{
    std::optional<ActionResult> answer;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& frame : phone.framesOfType(QStringLiteral("action.result")))
                if (frame.message)
                    if (const auto* result = frame.message->payload.as<ActionResult>();
                        result && result->invocationID == invocation)
                        answer = *result;
            return answer.has_value();
        },
        timeoutMs);
    return answer;
}

inline std::optional<MacContext> lastContext(TestPhone& phone)
{
    for (qsizetype i = qsizetype(phone.frames().size()) - 1; i >= 0; --i)
        if (phone.frames().at(size_t(i)).type == QStringLiteral("mac.context"))
            return *phone.messageAt(i)->as<MacContext>();
    return std::nullopt;
}

// Waits until the last context the phone got passes; false when none did in time.
inline bool waitForContext(TestPhone& phone, const std::function<bool(const MacContext&)>& wanted)
{
    return QTest::qWaitFor(
        [&] {
            const auto context = lastContext(phone);
            return context && wanted(*context);
        },
        TestPhone::waitMillis);
}

} // namespace PhoneDeck
