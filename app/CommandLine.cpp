#include "app/CommandLine.h"

#include "agents/hooks/HookInstaller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

namespace CommandLine {

namespace {

const QString helpName = QStringLiteral("help");
const QString versionName = QStringLiteral("version");
const QString dataDirName = QStringLiteral("data-dir");
const QString portName = QStringLiteral("port");
const QString printPairingName = QStringLiteral("print-pairing");
const QString mockName = QStringLiteral("mock");
const QStringList mockScripts{QStringLiteral("main"), QStringLiteral("burst")};

QString longName(const char* flag)
{
    return QString::fromLatin1(flag).mid(2);
}

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Pallisor Bridge turns a phone into a control deck for this computer and into the remote for coding "
        "agents. Without options it runs in the tray and opens its setup window when setup is unfinished."));
    parser.addOption({{QStringLiteral("h"), helpName}, QStringLiteral("Show this help and exit.")});
    parser.addOption({{QStringLiteral("v"), versionName}, QStringLiteral("Show the version and exit.")});
    parser.addOption(
        {dataDirName,
         QStringLiteral("Keep the bridge's files in <folder> (its secrets then live in that folder "
                        "too) instead of ~/.local/share/Pallisor Bridge."),
         QStringLiteral("folder")});
    parser.addOption({portName, QStringLiteral("Listen for phones on <port> (0 picks a free one)."),
                      QStringLiteral("port")});
    parser.addOption(
        {printPairingName,
         QStringLiteral("Print the pairing link and the audit log's path on standard output once "
                        "the bridge listens.")});
    parser.addOption(
        {mockName,
         QStringLiteral(
             "Play a demo to the phones instead of this computer's live state: \"--mock\" or \"--mock "
             "main\" plays the tour, \"--mock burst\" a burst of decisions.")});
    parser.addOption(
        {longName(HookInstaller::hookFlag),
         QStringLiteral("Hook mode, as the agents' hooks run it: read one hook event on standard "
                        "input and print the bridge's answer.")});
    parser.addOption({longName(HookInstaller::socketFlag),
                      QStringLiteral("With --pallisor-hook: the bridge's hook socket."),
                      QStringLiteral("path")});
    parser.addOption({longName(HookInstaller::agentFlag),
                      QStringLiteral("With --pallisor-hook: the agent that runs the hook."),
                      QStringLiteral("agent")});
}

QByteArray programName(const QStringList& arguments)
{
    return QFileInfo(arguments.value(0, QStringLiteral("pallisor-bridge"))).fileName().toLocal8Bit();
}

// The parser's usage text names the program through the application object, which does not exist yet.
QByteArray usage(const QCommandLineParser& parser, const QStringList& arguments)
{
    QByteArray text = parser.helpText().toLocal8Bit();
    const QByteArray placeholder = QByteArrayLiteral("<executable_name>");
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0)
        text.replace(at, placeholder.size(), programName(arguments));
    return text;
}

// The first problem of a parsed command line, or empty.
QString problem(const QCommandLineParser& parser, const QStringList& arguments)
{
    for (const QString& name : {dataDirName, portName}) {
        const QStringList values = parser.values(name);
        for (const QString& value : values) {
            if (value.isEmpty() || value.startsWith(u'-'))
                return QStringLiteral("Missing value after '--%1'.").arg(name);
        }
    }
    for (const QString& value : parser.values(portName)) {
        bool ok = false;
        const uint port = value.toUInt(&ok);
        if (!ok || port > 65535)
            return QStringLiteral("'%1' is not a port: --port takes a number from 0 to 65535.").arg(value);
    }
    // The only word that stands alone is the demo's name, right after --mock.
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1 || (positional.size() == 1 && !parser.isSet(mockName)))
        return QStringLiteral("Unexpected argument '%1'.").arg(positional.constFirst());
    if (positional.size() == 1) {
        const qsizetype at = arguments.indexOf(positional.constFirst(), 1);
        if (at < 2 || arguments[at - 1] != QStringLiteral("--mock"))
            return QStringLiteral("Unexpected argument '%1'.").arg(positional.constFirst());
        if (!mockScripts.contains(positional.constFirst()))
            return QStringLiteral("Unknown demo '%1': --mock plays main or burst.")
                .arg(positional.constFirst());
    }
    return {};
}

} // namespace

std::optional<Exit> check(const QStringList& arguments)
{
    QCommandLineParser parser;
    describe(parser);
    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (parser.isSet(helpName))
        return Exit{0, usage(parser, arguments), {}};
    else if (parser.isSet(versionName))
        return Exit{0, programName(arguments) + ' ' + QByteArrayLiteral(PALLISOR_VERSION) + '\n', {}};
    else
        error = problem(parser, arguments);
    if (error.isEmpty())
        return std::nullopt;
    return Exit{2,
                {},
                programName(arguments) + QByteArrayLiteral(": ") + error.toLocal8Bit() + "\n\n" +
                    usage(parser, arguments)};
}

} // namespace CommandLine
