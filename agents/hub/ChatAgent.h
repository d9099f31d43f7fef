#pragma once

#include "model/ActionStep.h"
#include "model/AgentRef.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class Workspace;

// A chat application the phone may send text to: a desktop chat app or a web chat in the browser.
struct ChatAgent {
    // Where the chat lives and how a new chat is started there.
    struct Home {
        enum class Kind { app, web };
        Kind kind = Kind::app;
        // app: the application's ids in order of preference, and the key (with its modifiers) that starts a
        // new chat.
        QStringList bundleIDs;
        QString newChatKey;
        QList<ActionStep::Modifier> newChatModifiers;
        // web: the chat's home page, and the name of the setting that may hold a thread to continue.
        QUrl address;
        QString threadSetting;

        bool operator==(const Home&) const = default;
    };

    AgentRef agent;
    Home home;
    QString place; // where the chat lives, in words: the session's project and the messages name it

    bool operator==(const ChatAgent&) const = default;

    // The fixed catalogue, in this order.
    static QList<ChatAgent> all();
    static std::optional<ChatAgent> catalogueEntry(const QString& id);

    // A web chat's saved thread when it is an https address, else nothing: nothing else is ever opened
    // or typed into.
    static std::optional<QUrl> threadAddress(const QString& savedText);
    // The identifier of an app home's installed application, found by the home's ids or by the catalogue's
    // name for it; absent for a web home or when none is installed.
    std::optional<QString> installedApplication(Workspace& workspace) const;
    // A web chat's saved thread: the text under its thread setting in the user's settings, when it is an
    // address threadAddress() accepts.
    std::optional<QString> savedThreadText() const;
    // Where a web chat's text goes: its home page for a new chat, else the saved thread, else the home page.
    QUrl webTarget(bool newChat) const;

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
