#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "base/ProcessRunner.h"

namespace {

// A process's environment is read no further than this: the variables looked for are near its start.
constexpr qint64 maxEnvironmentBytes = 1 << 20;

// The first word of an Exec line: the program, quoted or not (the Desktop Entry rules' quoting, with its
// backslash escapes inside quotes).
QString execProgram(const QString& exec)
{
    if (!exec.startsWith(QLatin1Char('"')))
        return exec.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    QString program;
    for (qsizetype i = 1; i < exec.size(); ++i) {
        if (exec[i] == QLatin1Char('"'))
            return program;
        if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size())
            ++i;
        program.append(exec[i]);
    }
    return {}; // unterminated
}

std::optional<QString> canonicalProgram(const QString& exec)
{
    const QString program = execProgram(exec);
    if (program.isEmpty())
        return std::nullopt;
    const auto found =
        QFileInfo(program).isAbsolute() ? std::optional(program) : ProcessRunner::findOnPath(program);
    if (!found)
        return std::nullopt;
    QString canonical = QFileInfo(*found).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return canonical;
}

QString procPath(qint32 pid, const char* name)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name));
}

} // namespace

QStringList DesktopEntries::dataFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList DesktopEntries::applicationFolders()
{
    QStringList folders;
    for (const QString& dir : dataFolders())
        folders.append(dir + QStringLiteral("/applications"));
    return folders;
}

std::optional<DesktopEntries::Entry> DesktopEntries::read(const QString& path, const QString& id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Entry entry{id, path, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    bool inMainGroup = false;
    bool isApplication = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Type"))
            isApplication = value == QStringLiteral("Application");
        else if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            return std::nullopt;
        else if (key == QStringLiteral("Name"))
            entry.name = value;
        else if (key == QStringLiteral("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QStringLiteral("Icon"))
            entry.icon = value;
        else if (key == QStringLiteral("Exec"))
            entry.program = canonicalProgram(value);
    }
    if (!isApplication)
        return std::nullopt;
    return entry;
}

void DesktopEntries::refresh()
{
    QList<std::pair<QString, QDateTime>> seen;
    for (const QString& folder : applicationFolders())
        seen.append({folder, QFileInfo(folder).lastModified()});
    if (seen == m_seen && !m_entries.isEmpty())
        return;
    m_seen = seen;
    m_entries.clear();
    QSet<QString> ids;
    for (const auto& [folder, modified] : seen) {
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext())
            paths.append(files.next());
        paths.sort();
        for (const QString& path : paths) {
            QString id = QDir(folder).relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (ids.contains(id))
                continue;
            ids.insert(id); // a hidden entry still hides the same id further down the path
            if (auto entry = read(path, id))
                m_entries.append(*entry);
        }
    }
}

std::optional<DesktopEntries::Entry> DesktopEntries::byID(const QString& id)
{
    refresh();
    for (const Entry& entry : m_entries)
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::forApplication(const QStringList& ids,
                                                                    const QString& name)
{
    refresh();
    for (const QString& id : ids) {
        if (id.isEmpty())
            continue;
        for (const Entry& entry : m_entries)
            if (entry.id == id)
                return entry;
        for (const Entry& entry : m_entries)
            if (entry.startupWMClass && entry.startupWMClass->compare(id, Qt::CaseInsensitive) == 0)
                return entry;
    }
    for (const Entry& entry : m_entries)
        if (!name.isEmpty() && entry.name == name)
            return entry;
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::forWindowClass(const QString& windowClass,
                                                                    const QString& instance)
{
    refresh();
    for (const Entry& entry : m_entries)
        if (entry.startupWMClass && !windowClass.isEmpty() &&
            entry.startupWMClass->compare(windowClass, Qt::CaseInsensitive) == 0)
            return entry;
    for (const QString& name : {windowClass, instance})
        for (const Entry& entry : m_entries)
            if (!name.isEmpty() && entry.id.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
    return std::nullopt;
}

QString DesktopEntries::executable(qint32 pid)
{
    return QFileInfo(procPath(pid, "exe")).canonicalFilePath();
}

std::optional<DesktopEntries::Entry> DesktopEntries::launchedByGio(qint32 pid)
{
    QFile environ(procPath(pid, "environ"));
    if (!environ.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray file, launched;
    for (const QByteArray& variable : environ.read(maxEnvironmentBytes).split('\0')) {
        if (variable.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            file = variable.mid(int(qstrlen("GIO_LAUNCHED_DESKTOP_FILE=")));
        else if (variable.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launched = variable.mid(int(qstrlen("GIO_LAUNCHED_DESKTOP_FILE_PID=")));
    }
    bool isNumber = false;
    if (file.isEmpty() || launched.toLongLong(&isNumber) != pid || !isNumber)
        return std::nullopt;
    const QString path = QFile::decodeName(file);
    for (const Entry& entry : m_entries)
        if (entry.path == path)
            return entry;
    // The same file by another way (a linked folder).
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const Entry& entry : m_entries)
        if (!canonical.isEmpty() && QFileInfo(entry.path).canonicalFilePath() == canonical)
            return entry;
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::forProcess(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    refresh();
    if (auto entry = launchedByGio(pid))
        return entry;
    const QString executable = DesktopEntries::executable(pid);
    if (executable.isEmpty())
        return std::nullopt;
    // An interpreter or a launcher that several entries start (python3, flatpak) tells none of them apart.
    std::optional<Entry> found;
    for (const Entry& entry : m_entries) {
        if (entry.program != executable)
            continue;
        if (found)
            return std::nullopt;
        found = entry;
    }
    return found;
}
