/*
 * Keeps the fixed list of chats a text can be sent to and works out where each is reached. An app
 * entry resolves to an installed application, a web entry to its saved thread or its home page.
 * Entries are plain values that callers may rename, so a lookup that needs the built-in name goes
 * back to the list by id.
 */
#include "agents/hub/ChatAgent.h"

#include "platform/Workspace.h"

#include <QSettings>

namespace {

ChatAgent appAgent(const char* id, const char* name, QStringList bundleIDs, const char* place)
{
    ChatAgent chat;
    chat.agent = AgentRef{QString::fromLatin1(id), QString::fromLatin1(name), AgentRef::Vendor::generic};
    chat.home.kind = ChatAgent::Home::Kind::app;
    chat.home.bundleIDs = std::move(bundleIDs);
    chat.home.newChatKey = QStringLiteral("n");
    chat.home.newChatModifiers = {ActionStep::Modifier::command};
    chat.place = QString::fromLatin1(place);
    return chat;
}

ChatAgent webAgent(const char* id, const char* name, const char* address, const char* threadSetting)
{
    ChatAgent chat;
    chat.agent = AgentRef{QString::fromLatin1(id), QString::fromLatin1(name), AgentRef::Vendor::generic};
    chat.home.kind = ChatAgent::Home::Kind::web;
    chat.home.address = QUrl(QString::fromLatin1(address));
    chat.home.threadSetting = QString::fromLatin1(threadSetting);
    chat.place = chat.home.address.host();
    return chat;
}

} // namespace

QList<ChatAgent> ChatAgent::all()
{
    // Built once, on the first call; callers get their own copy, so renaming an entry there leaves
    // the catalogue as it is.
    static const QList<ChatAgent> catalogue{
        appAgent("chat.dot", "ChatGPT",
                 {QStringLiteral("com.openai.codex"), QStringLiteral("com.openai.chat")}, "ChatGPT"),
        appAgent("chat.claude", "Claude", {QStringLiteral("com.anthropic.claudefordesktop")}, "Claude"),
        webAgent("chat.gemini", "Gemini", "https://gemini.google.com/app", "geminiThreadURL"),
        webAgent("chat.verra", "Verra", "https://verra.ai/", "verraThreadURL"),
    };
    return catalogue;
}

std::optional<ChatAgent> ChatAgent::catalogueEntry(const QString& id)
{
    for (const ChatAgent& chat : all())
        if (chat.agent.id == id)
            return chat;
    return std::nullopt;
}

std::optional<QUrl> ChatAgent::threadAddress(const QString& savedText)
{
    const QUrl url(savedText.trimmed(), QUrl::StrictMode);
    // A text with a scheme but no host can still parse as a valid URL, so the host is tested on
    // its own.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> ChatAgent::savedThreadText() const
{
    if (home.kind != Home::Kind::web || home.threadSetting.isEmpty())
        return std::nullopt;
    const QVariant saved = QSettings().value(home.threadSetting);
    if (!saved.isValid() || saved.toString().isEmpty())
        return std::nullopt;
    return saved.toString();
}

QUrl ChatAgent::webTarget(bool newChat) const
{
    if (newChat)
        return home.address;
    const auto saved = savedThreadText();
    // Saved text is checked at the moment of use: one that threadAddress() refuses leads to the
    // home page, just as a missing one does.
    return saved ? threadAddress(*saved).value_or(home.address) : home.address;
}

std::optional<QString> ChatAgent::installedApplication(Workspace& workspace) const
{
    if (home.kind != Home::Kind::app)
        return std::nullopt;
    // agent.name may be a label that enabled() put there, so the search uses the catalogue's name
    // and falls back to agent.name only for an id outside the catalogue.
    const auto entry = catalogueEntry(agent.id);
    return workspace.installedApplication(home.bundleIDs, entry ? entry->agent.name : agent.name);
}
