#pragma once

#include "base/Clock.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One chat application of the catalogue, as the setup window's chat keys show it.
struct ChatOffer {
    QString id;   // the chat agent's id, "chat.claude"
    QString name; // its catalogue name
    QString place;
    bool web = false;
    bool available = true;
    bool operator==(const ChatOffer&) const = default;
};

// The chat-agent catalogue with what the desktop has installed. The chat keys need it, but not a look at the
// installed applications on every repaint: it is looked at again at most every half minute.
class ChatCatalogue {
public:
    static constexpr qint64 freshSeconds = 30;

    ChatCatalogue(Workspace& workspace, const Clock& clock) : m_workspace(workspace), m_clock(clock) {}

    const QList<ChatOffer>& offers();

private:
    Workspace& m_workspace;
    const Clock& m_clock;
    QList<ChatOffer> m_offers;
    QDateTime m_taken;
};
