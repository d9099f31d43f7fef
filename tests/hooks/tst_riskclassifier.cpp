/*
 * Checks how one tool call is turned into a tier, an action kind and an optional scope label. The
 * tool name selects the kind and the part of the input that counts: the command for Bash, the path
 * for reading and writing tools, the query or URL for network tools. Each table row is parsed from
 * JSON and passed to RiskClassifier::assess, with the project root also serving as the cwd. In
 * these rows a label goes with the destructive tier alone. Two further slots cover unusable input
 * and a very long command.
 */
#include "agents/hooks/RiskClassifier.h"
#include "base/JsonParser.h"

#include <QDir>
#include <QTest>

namespace {

// Serves as both project root and cwd, so a relative path such as src/a.ts lands inside the
// project.
const QString root = QStringLiteral("/work/proj");
// Stands for an unset label, so the label column can be a plain string.
const QString none = QStringLiteral("(none)");

} // namespace

class TestRiskClassifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void assess_data();
    void assess();
    void missingInputIsEmptyText();
    void longCommandIsClassified();
};

void TestRiskClassifier::assess_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("tier");
    QTest::addColumn<QString>("actionKind");
    QTest::addColumn<QString>("scopeLabel");

    // Tier and kind are written as text, because assess() compares the tier through enumText; a
    // failure then prints names instead of numbers.
    const auto row = [](const char* name, const char* tool, const QByteArray& input, const char* tier,
                        const char* kind, const QString& label) {
        QTest::newRow(name) << QString::fromUtf8(tool) << input << QString::fromUtf8(tier)
                            << QString::fromUtf8(kind) << label;
    };
    const auto scoped = [](const char* label) {
        return QString::fromUtf8(label) + QStringLiteral(" \u00B7 proj");
    };

    row("rm -rf", "Bash", R"({"command":"rm -rf build"})", "destructive", "bash", scoped("Deletes files"));
    row("git status", "Bash", R"({"command":"git status"})", "routine", "bash", none);
    row("make deploy", "Bash", R"({"command":"make deploy"})", "destructive", "bash", scoped("Deploys"));
    // Case is ignored inside the command. It does matter in the tool name, as the last row of the
    // table shows.
    row("SUDO lowercased", "Bash", R"({"command":"SUDO ls"})", "destructive", "bash",
        scoped("Runs as administrator"));
    row("PowerShell", "PowerShell", R"({"command":"git log"})", "routine", "bash", none);
    row("cat .env.example", "Bash", R"({"command":"cat .env.example"})", "routine", "bash", none);
    // A command counts only when it is one string. As text, git status is routine; as a list of
    // words it is not joined, and the call becomes consequential just as if there were no command.
    row("command as words", "Bash", R"({"command":["git","status"]})", "consequential", "bash", none);
    row("no command", "Bash", R"({"description":"x"})", "consequential", "bash", none);

    // For writing tools the place decides: inside the project is routine and outside is
    // consequential. A secrets file is destructive even inside.
    row("write inside", "Write", R"({"file_path":"/work/proj/src/a.ts"})", "routine", "write", none);
    row("write relative", "Write", R"({"file_path":"src/a.ts"})", "routine", "write", none);
    row("write /etc/hosts", "Write", R"({"file_path":"/etc/hosts"})", "consequential", "write", none);
    row("write .env.production", "Write", R"({"file_path":"/work/proj/.env.production"})", "destructive",
        "write", scoped("Changes a secrets file"));
    // The .git folder counts as outside the project, which raises this write from routine to
    // consequential.
    row("write .git/config", "Write", R"({"file_path":"/work/proj/.git/config"})", "consequential", "write",
        none);
    row("edit inside", "Edit", R"({"file_path":"/work/proj/a.c"})", "routine", "edit", none);
    row("multi-edit outside", "MultiEdit", R"({"file_path":"/tmp/a.c"})", "consequential", "edit", none);
    // Notebook tools carry their path in notebook_path, not file_path.
    row("notebook path", "NotebookEdit", R"({"notebook_path":"/work/proj/n.ipynb"})", "routine", "edit",
        none);
    // A path that is not a string counts as no path, and an edit with an unknown target must not
    // pass as routine.
    row("edit without path", "Edit", R"({"file_path":7})", "consequential", "edit", none);

    row("read ssh key", "Read", R"({"file_path":"~/.ssh/id_rsa"})", "destructive", "read",
        scoped("Reads secrets"));
    // For reading, only secrets raise the tier. This file lies outside the project, so writing it
    // is consequential while reading it stays routine.
    row("read /etc/hosts", "Read", R"({"file_path":"/etc/hosts"})", "routine", "read", none);
    // The search pattern is checked as well as the path, so a Grep that names .env only in its
    // pattern is still caught.
    row("grep for .env", "Grep", R"({"pattern":"**/.env"})", "destructive", "read", scoped("Reads secrets"));
    row("glob in ssh folder", "Glob", R"({"path":"/home/u/.ssh/","pattern":"*"})", "destructive", "read",
        scoped("Reads secrets"));
    row("LS", "LS", R"({"path":"/work/proj"})", "routine", "read", none);
    row("notebook read", "NotebookRead", R"({"notebook_path":"/x/cert.pem"})", "destructive", "read",
        scoped("Reads secrets"));

    row("todo", "TodoWrite", R"({"todos":[]})", "routine", "todo", none);
    row("agent", "Agent", R"({})", "routine", "agent", none);
    // The prompt is not read as a shell command, so the rm in it does not raise the tier.
    row("task", "Task", R"({"prompt":"rm -rf /"})", "routine", "agent", none);

    // Both the query of a search and the URL of a fetch are checked for paid APIs, ignoring case.
    // Without a match a network tool is consequential, not routine.
    row("search for stripe", "WebSearch", R"({"query":"stripe listen docs"})", "destructive", "network",
        scoped("Calls a paid API"));
    row("fetch a paid API", "WebFetch", R"({"url":"https://API.OpenAI.com/v1/models"})", "destructive",
        "network", scoped("Calls a paid API"));
    row("fetch a page", "WebFetch", R"({"url":"https://example.com"})", "consequential", "network", none);

    row("mcp tool", "mcp__github__create_issue", R"({})", "consequential", "mcp", none);
    // A tool that is not known becomes its own kind in lower case, while names starting with mcp__
    // share the kind mcp.
    row("other tool", "NotebookFoo", R"({})", "consequential", "notebookfoo", none);
    // With the tool Bash, ls would be routine. Here the kind is merely the lowercased tool name,
    // and the tier shows that the command was not judged.
    row("lower-case bash is another tool", "bash", R"({"command":"ls"})", "consequential", "bash", none);
}

void TestRiskClassifier::assess()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, input);
    QFETCH(QString, tier);
    QFETCH(QString, actionKind);
    QFETCH(QString, scopeLabel);

    QString error;
    const std::optional<JSONValue> value = JsonParser::parse(input, &error);
    // Input that does not parse fails the row here, so the optional passed on to assess holds a
    // value.
    QVERIFY2(value, qPrintable(error));
    const RiskClassifier::Assessment assessment =
        RiskClassifier::assess(tool, value, root, root, QStringLiteral("proj"));
    QCOMPARE(enumText(assessment.tier), tier);
    QCOMPARE(assessment.actionKind, actionKind);
    QCOMPARE(assessment.scopeLabel.value_or(none), scopeLabel);
}

// With no usable input the result depends on the tool: a command or write that cannot be judged is
// consequential, while a read that names no secret stays routine. The Read case passes a JSON
// string, which has no file_path.
void TestRiskClassifier::missingInputIsEmptyText()
{
    using RiskClassifier::Assessment;
    // The parentheses around Assessment keep the preprocessor from splitting the macro arguments
    // at the commas inside the braces.
    QCOMPARE(RiskClassifier::assess(QStringLiteral("Bash"), std::nullopt, root, root, QString()),
             (Assessment{RiskTier::consequential, QStringLiteral("bash"), std::nullopt}));
    QCOMPARE(
        RiskClassifier::assess(QStringLiteral("Read"), JSONValue(QStringLiteral("x")), root, root, QString()),
        (Assessment{RiskTier::routine, QStringLiteral("read"), std::nullopt}));
    QCOMPARE(RiskClassifier::assess(QStringLiteral("Write"), std::nullopt, root, root, QString()),
             (Assessment{RiskTier::consequential, QStringLiteral("write"), std::nullopt}));
}

// An argument of 100000 letters must still get its proper tier. No destructive rule fits and curl
// is not a read-only command, so the result is consequential with no label.
void TestRiskClassifier::longCommandIsClassified()
{
    JSONValue input{JSONValue::Object{}};
    input.set(QStringLiteral("command"), QStringLiteral("curl ") + QString(100000, u'a'));
    const RiskClassifier::Assessment assessment =
        RiskClassifier::assess(QStringLiteral("Bash"), input, root, root, QStringLiteral("proj"));
    QCOMPARE(assessment.tier, RiskTier::consequential);
    QCOMPARE(assessment.scopeLabel, std::nullopt);
}

QTEST_GUILESS_MAIN(TestRiskClassifier)
#include "tst_riskclassifier.moc"
