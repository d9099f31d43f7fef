#pragma once

#include "model/DecisionRequest.h"
#include "protocol/AllowRule.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The standing approvals the phone made, in creation order, kept in "rules.json" in the data folder: a
// compact JSON array written atomically, owner-only. The rules stay in effect in memory when the file
// cannot be written; a file of which one element does not read counts as empty.
class AllowRules {
public:
    static constexpr auto fileName = "rules.json";

    // Reads the folder's file.
    explicit AllowRules(const QString& dataFolder);

    const QList<AllowRule>& list() const { return m_rules; }
    const QString& path() const { return m_path; }

    // The first rule that allows the request in that project folder.
    const AllowRule* match(const DecisionRequest& request, const std::optional<QString>& projectPath) const;
    // False when a rule of that id is there already.
    bool add(const AllowRule& rule);
    // The rule taken out, or nullopt when there was none of that id.
    std::optional<AllowRule> revoke(const QUuid& id);

private:
    void load();
    void save() const;

    QString m_path;
    QList<AllowRule> m_rules;
};
