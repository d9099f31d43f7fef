#include "bridge/BridgeOptions.h"

#include <QDir>

namespace {

const QString dataFolderName = QStringLiteral("Pallisor Bridge");

bool usable(const QStringList& arguments, qsizetype index)
{
    return index < arguments.size() && !arguments[index].startsWith(u'-');
}

// An optional "+", then at least one digit and only digits, at most 65535.
std::optional<quint16> parsePort(const QString& text)
{
    QStringView digits(text);
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
        if (value > 65535)
            return std::nullopt;
    }
    return quint16(value);
}

} // namespace

QString BridgeOptions::expandTilde(const QString& path)
{
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString BridgeOptions::defaultDataDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + u'/' + dataFolderName);
}

BridgeOptions BridgeOptions::parse(const QStringList& arguments)
{
    BridgeOptions options;
    // "--name=value" reads as "--name value", as the executable's command-line check accepts it.
    QStringList split;
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(u'=');
        if (argument.startsWith(QStringLiteral("--")) && equals > 2) {
            split.append(argument.left(equals));
            split.append(argument.mid(equals + 1));
        } else {
            split.append(argument);
        }
    }
    for (qsizetype i = 1; i < split.size(); ++i) {
        const QString& argument = split[i];
        if (argument == u"--mock") {
            options.mock = MockScript::main;
            if (usable(split, i + 1)) {
                if (split[++i] == u"burst")
                    options.mock = MockScript::burst;
            }
        } else if (argument == u"--data-dir") {
            if (usable(split, i + 1)) {
                options.dataDirectory =
                    QDir::cleanPath(QDir::current().absoluteFilePath(expandTilde(split[++i])));
                options.devSecretsFile = true;
            }
        } else if (argument == u"--port") {
            options.port = usable(split, i + 1) ? parsePort(split[++i]) : std::nullopt;
        } else if (argument == u"--print-pairing") {
            options.printPairing = true;
        }
    }
    return options;
}
