#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The installed applications' desktop entries, searched in $XDG_DATA_HOME/applications and then each
// $XDG_DATA_DIRS/applications (the first entry of an id wins). An entry's id is its path below that folder
// with "/" as "-" and without ".desktop". The folders are read again when one of them changes.
class DesktopEntries {
public:
    struct Entry {
        QString id;
        QString path;
        std::optional<QString> name;
        std::optional<QString> startupWMClass;
        std::optional<QString> icon;
        // The program its Exec line starts, as a canonical path (found on PATH when the line names it
        // bare); absent when it can't be found.
        std::optional<QString> program;
    };

    std::optional<Entry> byID(const QString& id);
    // The entry of a window: first one whose StartupWMClass is the window's class, then one whose id is its
    // class or instance, each ignoring case.
    std::optional<Entry> forWindowClass(const QString& windowClass, const QString& instance);
    // The entry of an application known by other ids than the desktop's (another system's, say): for each
    // id in order, the entry with that id, else one whose StartupWMClass is it (ignoring case); failing all,
    // the first entry whose Name is name exactly (a web-app wrapper that calls itself so).
    std::optional<Entry> forApplication(const QStringList& ids, const QString& name);
    // The entry a running process was started from: the one GIO named in the process's own environment when
    // it launched it (GIO_LAUNCHED_DESKTOP_FILE, when GIO_LAUNCHED_DESKTOP_FILE_PID is that process: its
    // children inherit the variable, and are not it), else the only entry whose program is the process's
    // executable.
    std::optional<Entry> forProcess(qint32 pid);

    // $XDG_DATA_HOME, then each of $XDG_DATA_DIRS (their defaults when unset).
    static QStringList dataFolders();
    static QStringList applicationFolders();
    static std::optional<Entry> read(const QString& path, const QString& id);
    // The canonical path of the program a process runs; empty when it can't be read (another user's).
    static QString executable(qint32 pid);

private:
    void refresh();
    std::optional<Entry> launchedByGio(qint32 pid);

    QList<Entry> m_entries;
    QList<std::pair<QString, QDateTime>> m_seen; // each folder read, with its modification time
};
