#pragma once

#include <QString>

// The fixed user-facing texts of the risk labels, decision summaries and session headlines. The English text
// is the translation key and the fallback, so the table reads the same with or without a translation loaded.
namespace KitText {

enum Id : int {
    RunsDownloadedScript = 0,
    RunsAsAdministrator,
    DeletesFiles,
    ForcePushes,
    DeletesRemoteBranch,
    DiscardsUncommittedChanges,
    DeletesBranch,
    RewritesGitHistory,
    DeletesData,
    RunsDatabaseMigration,
    Deploys,
    PublishesRelease,
    MergesOrDeletesOnGitHub,
    ErasesDisk,
    ChangesPermissionsRecursively,
    TouchesSecrets,
    CallsPaidAPI,
    ChangesSecretsFile,
    ReadsSecrets,
    RunCommand,
    EveryOccurrence,
    SearchFiles,
    SearchWeb,
    ReadyForPrompt,
    ResumedReadyForPrompt,
    Working,
    WaitingForInput,
    Finished,
    SessionEnded,
};

constexpr int textCount = 29;

// The English text of an entry; empty outside 0 to 28.
QString english(int id);
// The text in the current language (through the application's translators), falling back to English.
QString localized(int id);

} // namespace KitText
