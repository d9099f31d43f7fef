/*
 * Writes, reads and hashes a dispatch together with its nested target. The dispatch's own methods
 * hand the target to Target's, passing the path down so that a failure names the place in the
 * document.
 */
#include "protocol/TaskDispatch.h"

#include "base/JsonObjectBuilder.h"
#include "base/JsonReader.h"
#include "protocol/ProtocolHash.h"

namespace {

// Writing and reading share these keys. Their "ID" ends in a capital D, unlike the keys of a phone
// message's bare identifiers.
const QString kExistingSession = QStringLiteral("existingSession");
const QString kNewSession = QStringLiteral("newSession");
const QString kFirstValue = QStringLiteral("_0");
const QString kAgentID = QStringLiteral("agentID");
const QString kProject = QStringLiteral("project");
const QString kInstruction = QStringLiteral("instruction");
const QString kTarget = QStringLiteral("target");
const QString kTemplateID = QStringLiteral("templateID");

} // namespace

JSONValue TaskDispatch::Target::toJson() const
{
    // A session id left in a newSession target is not written.
    if (kind == Kind::newSession)
        return JSONValue::Object{{kNewSession, JSONValue::Object{}}};
    return JSONValue::Object{{kExistingSession, JSONValue::Object{{kFirstValue, sessionID}}}};
}

TaskDispatch::Target TaskDispatch::Target::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader reader(value, path);
    // Only the two kinds' keys count; anything else beside them is ignored.
    const JSONValue* existing = reader.raw(kExistingSession);
    const JSONValue* fresh = reader.raw(kNewSession);
    // True when both keys are present or both absent: {} gives false == false and fails, while one
    // key alone gives true == false and passes.
    if ((existing != nullptr) == (fresh != nullptr))
        JsonReader::fail(DecodeError::Kind::TypeMismatch, path,
                         QStringLiteral("Invalid number of keys found, expected one."));
    if (existing)
        return existingSession(JsonReader(*existing, reader.pathOf(kExistingSession)).string(kFirstValue));
    // The result is dropped, so the call matters only by failing on a value it does not accept.
    JsonReader::objectValue(*fresh, reader.pathOf(kNewSession));
    return newSession();
}

JSONValue TaskDispatch::toJson() const
{
    return JsonObjectBuilder()
        .add(kAgentID, agentID)
        .add(kProject, project)
        .add(kInstruction, instruction)
        .add(kTarget, target)
        .add(kTemplateID, templateID);
}

TaskDispatch TaskDispatch::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return TaskDispatch{r.string(kAgentID), r.string(kProject), r.string(kInstruction),
                        Target::fromJson(r.required(kTarget), r.pathOf(kTarget)),
                        r.optionalString(kTemplateID)};
}

size_t qHash(const TaskDispatch::Target& target, size_t seed)
{
    // Comparison ignores the session id of a newSession target, so the hash must leave it out too,
    // or equal targets could hash apart.
    if (target.kind == TaskDispatch::Target::Kind::newSession)
        return qHashMulti(seed, 1);
    return qHashMulti(seed, 0, target.sessionID);
}

size_t qHash(const TaskDispatch& dispatch, size_t seed)
{
    seed = qHashMulti(seed, dispatch.agentID, dispatch.project, dispatch.instruction, dispatch.target);
    return qHashOptional(dispatch.templateID, seed);
}
