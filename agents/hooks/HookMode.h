#pragma once

#include "agents/hooks/HookSocketReply.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The executable's hook mode: one short-lived process per hook event. It reads the agent's event from
// standard input, adds what only this process can see (the agent's environment, its terminal), hands it to
// the running bridge over the hook socket and prints the bridge's verdict. Whatever goes wrong it prints
// nothing and exits 0, so the agent carries on as if the hook had no answer and nothing is ever approved by
// a failure. It writes nothing on standard error, Qt's own messages included.
namespace HookMode {

constexpr qsizetype maxReplyBytes = 4 * 1024 * 1024;

// The whole mode, given every argument of the process (its own path first). Never returns.
[[noreturn]] void run(const QStringList& arguments);

// Appends the trace line for the input to "hook-debug.log" beside the socket, when "hook-debug" exists
// there and the input is a JSON object. Errors are ignored.
void logDebug(QByteArrayView input, const QString& socketPath);

// The controlling terminal's device path, if the process has one.
std::optional<QString> controllingTTY();

// The index of a wire name among the seven known events, or -1.
int eventIndex(QStringView wireName);

// How long to wait for the reply to a request for this event: long only for the events the agent waits on
// for a verdict.
double replyWaitSeconds(QStringView hookEventName);

struct HookRequest {
    QByteArray line;    // the agent's object with the added keys, compact, one line feed at the end
    double waitSeconds; // for the reply
};

// The request for the input bytes, with the keys of this process's environment and command line added;
// nullopt when the input is not a valid hook event.
std::optional<HookRequest> prepareRequest(QByteArrayView input, const QStringList& arguments,
                                          const std::optional<QString>& tty);

// Sends the request and waits up to timeoutSeconds for the reply line. nullopt when anything fails, and
// when the listener does not run as this process's own user.
std::optional<HookSocketReply> exchange(QByteArrayView payload, const QString& socketPath,
                                        double timeoutSeconds);

// Prints the text and one line feed in a single write when it is not empty, then exits 0.
[[noreturn]] void printReply(const std::optional<QString>& text);

} // namespace HookMode
