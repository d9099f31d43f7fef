/*
 * Creates the private data folder and reads back the audit log that the code under test writes
 * there. Each audit call opens and parses the file afresh, so it sees whatever has been written by
 * then.
 */
#include "tests/support/TempDataFolder.h"

#include "base/JsonParser.h"

#include <QDir>
#include <QFile>

TempDataFolder::TempDataFolder()
{
    if (!m_root.isValid())
        return;
    m_valid = QDir(m_root.path()).mkdir(QStringLiteral("data")) &&
              QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString TempDataFolder::path() const
{
    return m_root.filePath(QStringLiteral("data"));
}

QString TempDataFolder::filePath(const QString& name) const
{
    return QDir(path()).filePath(name);
}

QList<QByteArray> TempDataFolder::auditLines() const
{
    QFile file(auditLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped below. An unfinished last
    // line stays in the list.
    QList<QByteArray> lines = file.readAll().split('\n');
    // The log ends every line with a break, so nothing follows the last one.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QList<JSONValue> TempDataFolder::auditEntries() const
{
    QList<JSONValue> entries;
    for (const QByteArray& line : auditLines()) {
        std::optional<JSONValue> entry = JsonParser::parse(line);
        // Bad lines keep their place, so entry i still belongs to line i of auditLines().
        entries.append(entry && entry->object() ? *entry : JSONValue());
    }
    return entries;
}

QList<JSONValue> TempDataFolder::auditEntries(const QString& event) const
{
    QList<JSONValue> found;
    for (const JSONValue& entry : auditEntries()) {
        const JSONValue* value = entry[QStringLiteral("event")];
        // Entries without the key, or with a value that isn't text, are passed over.
        if (value && value->string() && *value->string() == event)
            found.append(entry);
    }
    return found;
}
