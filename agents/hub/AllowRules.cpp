/*
 * Keeps the allow rules in memory and mirrors them to one JSON file: read once on construction,
 * rewritten in full after each add or revoke. Lookups use the memory copy alone, so later edits to
 * the file have no effect on a running hub.
 */
#include "agents/hub/AllowRules.h"

#include "base/AtomicFile.h"
#include "base/JsonLists.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"

#include <QDir>

#include <algorithm>

AllowRules::AllowRules(const QString& dataFolder)
    : m_path(QDir(dataFolder).filePath(QLatin1StringView(fileName)))
{
    load();
}

const AllowRule* AllowRules::match(const DecisionRequest& request,
                                   const std::optional<QString>& projectPath) const
{
    // The first match in list order wins, so with overlapping rules the earlier one is named in
    // the audit log.
    for (const AllowRule& rule : m_rules)
        if (rule.matches(request, projectPath))
            return &rule;
    return nullptr;
}

bool AllowRules::add(const AllowRule& rule)
{
    // revoke removes a single entry per id, so a second rule with the same id would outlive it.
    if (std::any_of(m_rules.begin(), m_rules.end(), [&](const AllowRule& r) { return r.id == rule.id; }))
        return false;
    m_rules.append(rule);
    save();
    return true;
}

std::optional<AllowRule> AllowRules::revoke(const QUuid& id)
{
    const auto found =
        std::find_if(m_rules.begin(), m_rules.end(), [&](const AllowRule& r) { return r.id == id; });
    if (found == m_rules.end())
        return std::nullopt;
    // Copied before erase, which invalidates the iterator.
    const AllowRule rule = *found;
    m_rules.erase(found);
    save();
    return rule;
}

void AllowRules::load()
{
    const auto bytes = AtomicFile::read(m_path);
    if (!bytes || !*bytes)
        return;
    // All or nothing: one element that does not read makes the whole file count as empty.
    DecodeError error;
    const auto document = parseJsonDocument(**bytes, &error);
    if (!document)
        return;
    try {
        m_rules = listFromJson<AllowRule>(*document, QString());
    } catch (const DecodeFailure&) {
        m_rules.clear();
    }
}

void AllowRules::save() const
{
    // If the list cannot be turned into JSON, the existing file stays untouched. Mode 0600 limits
    // it to its owner.
    if (const auto bytes = JsonWriter::write(listToJson(m_rules), JsonWriter::Style::Wire))
        AtomicFile::write(m_path, *bytes, 0600);
}
