/*
 * Adds the bridge's hook commands to an agent's JSON settings file, reports their state and takes
 * them out again, leaving the user's own hooks in place. An entry counts as the bridge's when its
 * command contains the hook flag, and status, install and uninstall all rest on that test.
 * Installing first removes the bridge's earlier entries and then appends fresh ones, so repeating
 * it makes no duplicates. The first install over an existing file also saves a backup, which
 * uninstalling uses to restore the original bytes when nothing else has changed. The target vendor
 * decides the events, time-outs, matchers and wording.
 */
#include "agents/hooks/HookInstaller.h"

#include "agents/hooks/HookTimeouts.h"

#include "base/AtomicFile.h"
#include "base/JsonParser.h"
#include "base/JsonWriter.h"
#include "base/RunningExecutable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

constexpr int modeWithoutOriginal = 0600; // the settings may hold API keys

// The same key is used at two levels: for the top object that maps events to groups, and inside
// each group for its list of hooks.
const QString hooksKey = QStringLiteral("hooks");
const QString commandKey = QStringLiteral("command");

QString text(const char* source)
{
    return QCoreApplication::translate("HookInstaller", source);
}

// The message for the case where jsonText() gives nothing; install() and uninstall() return it
// before they write that text.
QString cannotWriteBack(AgentRef::Vendor target)
{
    if (target == AgentRef::Vendor::codex)
        return text("Your Codex hooks file holds a value Pallisor can't write back unchanged, so Pallisor "
                    "won't change it.");
    return text(
        "Your Claude Code settings file holds a value Pallisor can't write back unchanged, so Pallisor "
        "won't change it.");
}

// Looks for the flag alone and not for the whole command, so an entry with another executable or
// socket path is still recognised and can be replaced or removed. Changing the flag would leave
// entries installed earlier unrecognised.
bool isOwnCommand(const QString& command)
{
    return command.contains(QLatin1StringView(HookInstaller::hookFlag));
}

// Makes one shell word in single quotes. A quote inside closes the string, adds an escaped quote
// and opens it again: /a/it's becomes '/a/it'\''s'. unquoteFirstWord() undoes exactly this form.
QString quoted(const QString& word)
{
    QString escaped = word;
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + escaped + u'\'';
}

// Tells three outcomes apart: a missing file (exists is false, no error), a read file (exists is
// true with its bytes) and a failed read (exists is true with an error).
struct FileContent {
    bool exists = false;
    QByteArray bytes;
    std::optional<QString> error;
};

// The settings file through the one file reader; its error names the file.
FileContent readFile(const QString& path)
{
    const auto read = AtomicFile::read(path);
    // A failed read still reports the file as existing, so that uninstall() doesn't take an
    // unreadable backup for a missing one and delete the settings.
    if (!read)
        return {true, {}, QStringLiteral("%1: %2").arg(path, read.error())};
    if (!*read)
        return {};
    return {true, **read, std::nullopt};
}

// The mode a rewritten file keeps: the original's (through a symbolic link), else owner-only.
int preservedMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return modeWithoutOriginal;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
    // becomes 0644.
    return int(st.st_mode & 07777);
}

bool isEmptyObject(const JSONValue& value)
{
    return value.object() && value.object()->empty();
}

// Every hook object on the path hooks → event → group → hooks → hook, passed to visit.
template <typename Visit>
void forEachHook(const JSONValue& settings, Visit visit)
{
    // A level with an unexpected shape is skipped without an error, since the file belongs to the
    // user and may hold anything.
    const JSONValue* hooks = settings[hooksKey];
    if (!hooks || !hooks->object())
        return;
    for (const auto& [event, groups] : *hooks->object()) {
        if (!groups.array())
            continue;
        for (const JSONValue& group : *groups.array()) {
            const JSONValue* groupHooks = group[hooksKey];
            if (!groupHooks || !groupHooks->array())
                continue;
            for (const JSONValue& hook : *groupHooks->array())
                visit(hook);
        }
    }
}

// Gives the command text when the hook is the bridge's; a hook whose command is missing or no
// string counts as someone else's.
std::optional<QString> ownCommandOf(const JSONValue& hook)
{
    const JSONValue* command = hook[commandKey];
    if (command && command->string() && isOwnCommand(*command->string()))
        return *command->string();
    return std::nullopt;
}

} // namespace

QString HookInstaller::description(InstallError error, AgentRef::Vendor target)
{
    const bool codex = target == AgentRef::Vendor::codex;
    switch (error) {
    case InstallError::notJSON:
        return codex
                   ? text("Your Codex hooks file isn't valid JSON, so Pallisor won't change it. Fix it, then "
                          "try again.")
                   : text("Your Claude Code settings file isn't valid JSON, so Pallisor won't change it. Fix "
                          "it, then try again.");
    case InstallError::notAnObject:
        return codex
                   ? text("Your Codex hooks file doesn't contain a JSON object, so Pallisor won't change it.")
                   : text("Your Claude Code settings file doesn't contain a JSON object, so Pallisor won't "
                          "change it.");
    }
    // Each case above returns, so only an error without a case of its own gets here.
    return {};
}

QString HookInstaller::defaultClaudeSettingsPath()
{
    return QDir::homePath() + QStringLiteral("/.claude/settings.json");
}

QString HookInstaller::defaultCodexHooksPath()
{
    // A variable that is unset, empty or only white space counts as not set. With CODEX_HOME=/x
    // the result is /x/hooks.json.
    const QString codexHome = qEnvironmentVariable("CODEX_HOME");
    if (!codexHome.trimmed().isEmpty())
        return codexHome + QStringLiteral("/hooks.json");
    return QDir::homePath() + QStringLiteral("/.codex/hooks.json");
}

QString HookInstaller::runningExecutablePath()
{
    return RunningExecutable::path();
}

// Codex gets five events, without preToolUse and notification. status() asks for a hook on every
// event listed here, so adding one turns existing installations outdated.
QList<HookEvent> HookInstaller::events() const
{
    if (target == AgentRef::Vendor::claudeCode)
        return {HookEvents::all.begin(), HookEvents::all.end()};
    return {HookEvent::permissionRequest, HookEvent::stop, HookEvent::userPromptSubmit,
            HookEvent::sessionStart, HookEvent::sessionEnd};
}

int HookInstaller::timeoutSeconds(HookEvent event) const
{
    // Checked first because the agent is held up until the user decides, which takes far longer
    // than handing over a plain event.
    if (HookEvents::needsDecision(event))
        return HookTimeouts::waitingHookSeconds;
    if (target == AgentRef::Vendor::codex && event == HookEvent::sessionEnd)
        return HookTimeouts::codexSessionEndSeconds;
    return HookTimeouts::eventHookSeconds;
}

// status() compares this text exactly with the installed commands, so a change in a path, the word
// order or the spacing makes an existing installation outdated.
QString HookInstaller::hookCommand() const
{
    QString command = quoted(executablePath) + u' ' + QLatin1StringView(hookFlag) + u' ' +
                      QLatin1StringView(socketFlag) + u' ' + quoted(socketPath);
    // The hook mode passes this name on as pallisor_agent, by which HookInput::isCodex()
    // recognises the sender.
    if (target == AgentRef::Vendor::codex)
        command += u' ' + QLatin1StringView(agentFlag) + QStringLiteral(" codex");
    return command;
}

// Builds one group with one hook for each event, in the form event → [{hooks: [{type, command,
// timeout}], matcher}]. snippet() shows it and install() merges it.
JSONValue HookInstaller::hookEntries() const
{
    JSONValue::Object entries;
    for (HookEvent event : events()) {
        JSONValue::Object hook{{QStringLiteral("type"), JSONValue("command")},
                               {commandKey, JSONValue(hookCommand())},
                               {QStringLiteral("timeout"), JSONValue(timeoutSeconds(event))}};
        JSONValue::Object group{{hooksKey, JSONValue(JSONValue::Array{JSONValue(std::move(hook))})}};
        // Only Claude Code's groups carry a matcher, and only for the events that have one;
        // elsewhere the key is left out.
        if (target == AgentRef::Vendor::claudeCode) {
            if (auto matcher = HookEvents::matcher(event))
                group.emplace(QStringLiteral("matcher"), JSONValue(*matcher));
        }
        entries.emplace(HookEvents::rawValue(event),
                        JSONValue(JSONValue::Array{JSONValue(std::move(group))}));
    }
    return JSONValue(std::move(entries));
}

QString HookInstaller::snippet() const
{
    JSONValue object(JSONValue::Object{{hooksKey, hookEntries()}});
    return QString::fromUtf8(jsonText(object).value_or(QByteArray("{}\n")));
}

// Gives nullopt when the writer can't express a value. Callers must then stop rather than write a
// partial file.
std::optional<QByteArray> HookInstaller::jsonText(const JSONValue& settings)
{
    auto bytes = JsonWriter::write(settings, JsonWriter::Style::Pretty);
    if (bytes)
        bytes->append('\n');
    return bytes;
}

Expected<JSONValue, QString> HookInstaller::parseSettings(QByteArrayView bytes) const
{
    bool blank = true;
    // An empty file leaves blank true, so it is read as an empty object, like one holding only
    // JSON white space, and not refused as invalid JSON.
    for (char c : bytes)
        blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    if (blank)
        return JSONValue(JSONValue::Object{});
    auto value = JsonParser::parse(bytes);
    if (!value)
        return Unexpected(description(InstallError::notJSON, target));
    if (!value->object())
        return Unexpected(description(InstallError::notAnObject, target));
    return std::move(*value);
}

// Being a set, it folds the same command under several events into one entry, which lets status()
// compare it with a single expected command.
QSet<QString> HookInstaller::ownCommands(const JSONValue& settings)
{
    QSet<QString> commands;
    forEachHook(settings, [&](const JSONValue& hook) {
        if (auto command = ownCommandOf(hook))
            commands.insert(*command);
    });
    return commands;
}

bool HookInstaller::hasOwnHook(HookEvent event, const JSONValue& settings)
{
    const JSONValue* hooks = settings[hooksKey];
    const JSONValue* groups = hooks ? (*hooks)[HookEvents::rawValue(event)] : nullptr;
    if (!groups || !groups->array())
        return false;
    bool found = false;
    for (const JSONValue& group : *groups->array()) {
        if (!group.object())
            return false; // an event list holding anything but groups counts as holding no hook of ours
        const JSONValue* groupHooks = group[hooksKey];
        if (!groupHooks || !groupHooks->array())
            continue;
        for (const JSONValue& hook : *groupHooks->array())
            found = found || (hook.object() && ownCommandOf(hook));
    }
    return found;
}

// Returns a cleaned copy and leaves settings as it is. Whatever doesn't have the expected shape is
// carried over unchanged.
JSONValue HookInstaller::removingOwnHooks(const JSONValue& settings)
{
    const JSONValue* hooks = settings[hooksKey];
    if (!hooks || !hooks->object())
        return settings;
    JSONValue::Object remainingEvents;
    for (const auto& [event, value] : *hooks->object()) {
        if (!value.array()) {
            remainingEvents.emplace(event, value);
            continue;
        }
        JSONValue::Array groups;
        for (const JSONValue& group : *value.array()) {
            const JSONValue* groupHooks = group[hooksKey];
            if (!group.object() || !groupHooks || !groupHooks->array()) {
                groups.append(group);
                continue;
            }
            JSONValue::Array kept;
            for (const JSONValue& hook : *groupHooks->array()) {
                if (!(hook.object() && ownCommandOf(hook)))
                    kept.append(hook);
            }
            // No hook was dropped, so the group stays exactly as it was, even if its list was
            // empty from the start.
            if (kept.size() == groupHooks->array()->size()) {
                groups.append(group);
            } else if (!kept.isEmpty()) {
                // Some hooks are the user's: only the list is replaced, and the group's other
                // keys, such as its matcher, stay. A group [ours, theirs] becomes [theirs], while
                // a group [ours] is dropped whole.
                JSONValue trimmed = group;
                trimmed.set(hooksKey, JSONValue(std::move(kept)));
                groups.append(std::move(trimmed));
            }
        }
        // An event without groups is dropped, and below the hooks key goes too once no event is
        // left, so no empty shells remain.
        if (!groups.isEmpty())
            remainingEvents.emplace(event, JSONValue(std::move(groups)));
    }
    JSONValue::Object result = *settings.object();
    if (remainingEvents.empty())
        result.erase(hooksKey);
    else
        result[hooksKey] = JSONValue(std::move(remainingEvents));
    return JSONValue(std::move(result));
}

// Reads the executable path back out of a hook command; nullopt for an empty command or an
// unclosed quote.
std::optional<QString> HookInstaller::unquoteFirstWord(const QString& command)
{
    if (!command.startsWith(u'\'')) {
        const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
        return words.isEmpty() ? std::nullopt : std::optional<QString>(words.first());
    }
    const QString escapedQuote = QStringLiteral("\\''");
    QString word;
    qsizetype at = 1;
    for (;;) {
        const qsizetype close = command.indexOf(u'\'', at);
        if (close < 0)
            return std::nullopt;
        word += QStringView(command).sliced(at, close - at);
        // The closing quote was part of an escaped one, so the word goes on. In '/a/it'\''s' the
        // quote at index 6 closes /a/it, reading resumes at 6 + 1 + 3 = 10, and the s completes
        // /a/it's.
        if (QStringView(command).sliced(close + 1).startsWith(escapedQuote)) {
            word += u'\'';
            at = close + 1 + escapedQuote.size();
            continue;
        }
        return word;
    }
}

HookInstaller::Status HookInstaller::status() const
{
    const FileContent file = readFile(settingsPath);
    if (file.error)
        return Status::unreadable(*file.error);
    JSONValue settings{JSONValue::Object{}};
    if (file.exists) {
        auto parsed = parseSettings(file.bytes);
        if (!parsed)
            return Status::unreadable(parsed.error());
        settings = parsed.value();
    }
    const QSet<QString> own = ownCommands(settings);
    if (own.isEmpty())
        return Status::notInstalled();
    // Installed means that the bridge's only command is the current one and that every wanted
    // event has it. Another command beside it, or a missing event, gives outdated. Time-outs and
    // matchers are not compared.
    if (own == QSet<QString>{hookCommand()}) {
        const QList<HookEvent> wanted = events();
        if (std::all_of(wanted.begin(), wanted.end(),
                        [&](HookEvent event) { return hasOwnHook(event, settings); }))
            return Status::installed();
    }
    return Status::outdated();
}

// Returns the path of the backup when this call made one, nullopt when none was needed.
Expected<std::optional<QString>, QString> HookInstaller::install() const
{
    const QString folder = QFileInfo(settingsPath).absolutePath();
    if (!QDir().mkpath(folder))
        return Unexpected(text("Couldn't create the folder %1.").arg(folder));

    const FileContent file = readFile(settingsPath);
    if (file.error)
        return Unexpected(*file.error);
    JSONValue settings{JSONValue::Object{}};
    if (file.exists) {
        auto parsed = parseSettings(file.bytes);
        if (!parsed)
            return Unexpected(parsed.error());
        settings = parsed.value();
    }
    const JSONValue cleaned = removingOwnHooks(settings);

    // Everything is written out in memory first: a value that cannot be written back stops the install
    // before either file is touched.
    std::optional<QByteArray> backup;
    // An existing backup is never overwritten, since it holds the state from before an earlier
    // install.
    if (file.exists && !QFileInfo::exists(backupPath())) {
        // Without hooks of ours the original bytes are saved, formatting included. Otherwise the
        // cleaned form is saved, so the backup never brings the bridge's hooks back.
        backup = ownCommands(settings).isEmpty() ? std::optional(file.bytes) : jsonText(cleaned);
        if (!backup)
            return Unexpected(cannotWriteBack(target));
    }
    JSONValue::Object hooks;
    if (const JSONValue* existing = cleaned[hooksKey]; existing && existing->object())
        hooks = *existing->object();
    const JSONValue entries = hookEntries();
    for (const auto& [event, groups] : *entries.object()) {
        const auto found = hooks.find(event);
        // The user's groups for the event come first and ours is appended after them.
        JSONValue::Array list =
            found != hooks.end() && found->second.array() ? *found->second.array() : JSONValue::Array{};
        list.append(*groups.array());
        hooks[event] = JSONValue(std::move(list));
    }
    JSONValue updated = cleaned;
    updated.set(hooksKey, JSONValue(std::move(hooks)));
    const auto updatedText = jsonText(updated);
    if (!updatedText)
        return Unexpected(cannotWriteBack(target));

    // The backup gets the same mode as the settings, as it holds the same private content.
    const int mode = file.exists ? preservedMode(settingsPath) : modeWithoutOriginal;
    // Written before the settings, so a failure here leaves the user's file untouched.
    if (backup) {
        if (auto written = AtomicFile::write(backupPath(), *backup, mode); !written)
            return Unexpected(written.error());
    }
    if (auto written = AtomicFile::write(settingsPath, *updatedText, mode); !written)
        return Unexpected(written.error());
    return backup ? std::optional<QString>(backupPath()) : std::nullopt;
}

Expected<Done, QString> HookInstaller::uninstall() const
{
    const FileContent file = readFile(settingsPath);
    if (file.error)
        return Unexpected(*file.error);
    // Nothing is left to clean, so a leftover backup goes and the call succeeds.
    if (!file.exists) {
        QFile::remove(backupPath());
        return Done{};
    }
    auto parsed = parseSettings(file.bytes);
    if (!parsed)
        return Unexpected(parsed.error());
    const JSONValue cleaned = removingOwnHooks(parsed.value());
    const int mode = preservedMode(settingsPath);

    const FileContent backup = readFile(backupPath());
    // A missing, unreadable or invalid backup becomes an error value here, which only rules out
    // the restore below and doesn't fail the uninstall.
    const auto backupSettings = backup.exists && !backup.error
                                    ? parseSettings(backup.bytes)
                                    : Expected<JSONValue, QString>(Unexpected(QString()));
    // The values are compared, not the bytes: if they are equal, the user has changed nothing else
    // since, and the backup's own bytes bring back the original formatting.
    if (backupSettings && backupSettings.value() == cleaned) {
        if (auto written = AtomicFile::write(settingsPath, backup.bytes, mode); !written)
            return Unexpected(written.error());
    } else if (isEmptyObject(cleaned) && !backup.exists) {
        // The file held nothing but the bridge's hooks. Deleted where links lead, so the links survive.
        QFile target(AtomicFile::linkTarget(settingsPath));
        if (!target.remove())
            return Unexpected(text("Couldn't delete %1: %2").arg(target.fileName(), target.errorString()));
    } else {
        // The user's content differs from the backup, or there is none, so the current settings
        // are written without our hooks.
        const auto cleanedText = jsonText(cleaned);
        if (!cleanedText)
            return Unexpected(cannotWriteBack(target));
        if (auto written = AtomicFile::write(settingsPath, *cleanedText, mode); !written)
            return Unexpected(written.error());
    }
    // Reached only after the settings were dealt with; every failure above returns earlier and
    // keeps the backup.
    QFile::remove(backupPath());
    return Done{};
}

// Collects the programs named by the installed hooks, each once. A missing, unreadable or invalid
// file gives an empty set and no error.
QSet<QString> HookInstaller::installedExecutablePaths() const
{
    const FileContent file = readFile(settingsPath);
    if (!file.exists || file.error)
        return {};
    const auto parsed = parseSettings(file.bytes);
    if (!parsed)
        return {};
    QSet<QString> paths;
    for (const QString& command : ownCommands(parsed.value())) {
        if (auto path = unquoteFirstWord(command))
            paths.insert(*path);
    }
    return paths;
}
