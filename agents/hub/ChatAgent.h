#pragma once

#include "kit/models/AgentRef.h"

#include <QList>
#include <QString>

// A chat application the phone may send text to. Only the catalogue is here yet; reaching the applications
// comes with the agent hub.
struct ChatAgent {
    AgentRef agent;

    bool operator==(const ChatAgent&) const = default;

    // The fixed catalogue, in this order.
    static QList<ChatAgent> all();

    // The catalogue entries, in catalogue order, that some choice names by id; each carries the first such
    // choice's name, trimmed, unless that is empty. Choice is any record with `id` and `name` texts.
    template <typename Choice>
    static QList<ChatAgent> enabled(const QList<Choice>& choices)
    {
        QList<ChatAgent> result;
        for (ChatAgent entry : all()) {
            for (const Choice& choice : choices) {
                if (choice.id != entry.agent.id)
                    continue;
                const QString label = choice.name.trimmed();
                if (!label.isEmpty())
                    entry.agent.name = label;
                result.append(entry);
                break;
            }
        }
        return result;
    }
};
