/*
 * Reads the settings from JSON and writes them back, and gives the caller a configuration even
 * when the disk fails. load() returns the decoded file; failing that it takes a value from fresh()
 * and tries to save() it, dropping that result. Optional settings stay unset through a round trip,
 * so a key that was never written remains distinct from an empty list or false.
 */
#include "bridge/stores/BridgeConfig.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"
#include "bridge/stores/StoreLogging.h"

#include <QCoreApplication>
#include <QFileInfo>

BridgeConfig::ChatChoice BridgeConfig::ChatChoice::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    return {r.string(QStringLiteral("id")), r.string(QStringLiteral("name"))};
}

JSONValue BridgeConfig::ChatChoice::toJson() const
{
    return JSONValue(
        JSONValue::Object{{QStringLiteral("id"), JSONValue(id)}, {QStringLiteral("name"), JSONValue(name)}});
}

// macID is read as a required string, the other three as optional ones, so a file holding only
// macID decodes with the rest unset.
BridgeConfig BridgeConfig::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    BridgeConfig c;
    c.macID = r.string(QStringLiteral("macID"));
    c.devProjectDirectory = r.optionalString(QStringLiteral("devProjectDirectory"));
    c.chatAgents = r.optionalList<ChatChoice>(QStringLiteral("chatAgents"), &ChatChoice::fromJson);
    c.setupFinished = r.optionalBoolean(QStringLiteral("setupFinished"));
    return c;
}

JSONValue BridgeConfig::toJson() const
{
    JSONValue::Object o;
    o.emplace(QStringLiteral("macID"), JSONValue(macID));
    // An unset field leaves its key out instead of writing null. With only macID and setupFinished
    // = false set, the object has exactly those two keys.
    if (devProjectDirectory)
        o.emplace(QStringLiteral("devProjectDirectory"), JSONValue(*devProjectDirectory));
    if (chatAgents)
        o.emplace(QStringLiteral("chatAgents"), listToJson(*chatAgents));
    if (setupFinished)
        o.emplace(QStringLiteral("setupFinished"), JSONValue(*setupFinished));
    return JSONValue(std::move(o));
}

BridgeConfig BridgeConfig::fresh(const InstalledChatChoices& installedChatChoices)
{
    BridgeConfig c;
    c.macID = TextCodecs::uuidText(TextCodecs::randomUuid());
    // An empty function yields an empty list, not an unset field, so the saved file still has a
    // chatAgents key.
    c.chatAgents = installedChatChoices ? installedChatChoices() : QList<ChatChoice>();
    c.setupFinished = false;
    return c;
}

BridgeConfig BridgeConfig::load(const QString& path, const Clock& clock,
                                const InstalledChatChoices& installedChatChoices)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone. isSymLink() catches
    // that case, so the link is moved aside like an unreadable file instead of being taken for a
    // first start.
    if (info.exists() || info.isSymLink()) {
        // Two layers to pass: the read itself can fail, or it can succeed without content. Both
        // must be ruled out before the double dereference.
        if (const auto bytes = AtomicFile::read(path); bytes && *bytes) {
            auto decoded = decodeJson<BridgeConfig>(**bytes);
            if (decoded)
                return *decoded.value;
        }
        // Keep the user's file: whatever it holds stays beside the new one.
        if (const auto aside = AtomicFile::moveAside(path, clock.now()))
            qCWarning(lcStores).noquote()
                << path << "could not be read; moved it aside to" << *aside << "and made a new configuration";
        else
            qCWarning(lcStores).noquote() << path << "could not be read, nor moved aside (" << aside.error()
                                          << "); the new configuration stays in memory";
        const BridgeConfig made = fresh(installedChatChoices);
        // A file that couldn't be moved is never overwritten.
        if (!QFileInfo::exists(path))
            made.save(path);
        return made;
    }
    const BridgeConfig made = fresh(installedChatChoices);
    made.save(path);
    return made;
}

Expected<Done, QString> BridgeConfig::save(const QString& path) const
{
    const auto bytes = JsonWriter::write(toJson(), JsonWriter::Style::Pretty);
    if (!bytes)
        return Unexpected(QCoreApplication::translate("BridgeConfig", "Couldn't encode the configuration."));
    return AtomicFile::write(path, *bytes + '\n');
}
