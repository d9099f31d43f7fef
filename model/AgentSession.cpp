/*
 * Derives from a session's stored fields what the phone shows about it, and converts the session
 * to and from JSON. The question test gates the quick replies, so a session in any other state
 * offers none.
 */
#include "model/AgentSession.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"
#include "base/UnicodeText.h"

using namespace Qt::StringLiterals;

bool AgentSession::endsWithQuestion() const
{
    // The reply only has to be present: an empty one passes, and its text plays no part.
    return status == Status::completed && reply.has_value() && UnicodeText::endsWithCharacter(headline, u"?");
}

QStringList AgentSession::quickReplies() const
{
    return endsWithQuestion() ? suggestedReplies(headline) : QStringList();
}

bool AgentSession::approvesOnItsOwn() const
{
    // A missing mode becomes empty text, which matches none of the three names, so the session
    // counts as one that asks.
    const QString mode = permissionMode.value_or(QString());
    return mode == u"auto"_s || mode == u"bypassPermissions"_s || mode == u"dontAsk"_s;
}

AgentSession AgentSession::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    // Designated initialisers must keep the order in which the struct declares its fields.
    return AgentSession{
        .id = r.string(u"id"_s),
        .agent = AgentRef::fromJson(r.required(u"agent"_s), r.pathOf(u"agent"_s)),
        .project = r.string(u"project"_s),
        .status = r.enumeration<Status>(u"status"_s),
        .headline = r.string(u"headline"_s),
        .updatedAt = r.date(u"updatedAt"_s),
        .permissionMode = r.optionalString(u"permissionMode"_s),
        .task = r.optionalString(u"task"_s),
        .reply = r.optionalString(u"reply"_s),
    };
}

JSONValue AgentSession::toJson() const
{
    return JsonObjectBuilder()
        .add(u"id"_s, id)
        .add(u"agent"_s, agent)
        .add(u"project"_s, project)
        .add(u"status"_s, status)
        .add(u"headline"_s, headline)
        .add(u"updatedAt"_s, updatedAt)
        .add(u"permissionMode"_s, permissionMode)
        .add(u"task"_s, task)
        .add(u"reply"_s, reply);
}
