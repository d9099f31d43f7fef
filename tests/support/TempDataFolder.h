#pragma once

#include "base/JSONValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A bridge data folder of its own for one test: "data" (mode 0700) inside a temporary folder that is
// removed with the helper, so tests never touch the user's folder or each other's.
class TempDataFolder {
public:
    static constexpr auto auditFileName = "audit.jsonl";

    TempDataFolder();

    bool isValid() const { return m_valid; }
    // The data folder itself, to hand to "--data-dir".
    QString path() const;
    QString filePath(const QString& name) const;
    QString auditLogPath() const { return filePath(QString::fromLatin1(auditFileName)); }

    // The audit log's lines without their line breaks, in order; empty when there is no log yet.
    QList<QByteArray> auditLines() const;
    // Each line read as JSON; a line that is no JSON object reads as null, so a test sees it.
    QList<JSONValue> auditEntries() const;
    // The entries whose "event" is this text.
    QList<JSONValue> auditEntries(const QString& event) const;

private:
    QTemporaryDir m_root;
    bool m_valid = false;
};
