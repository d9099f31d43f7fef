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
    };

    std::optional<Entry> byID(const QString& id);
    // The entry of a window: first one whose StartupWMClass is the window's class, then one whose id is its
    // class or instance, each ignoring case.
    std::optional<Entry> forWindowClass(const QString& windowClass, const QString& instance);

    static QStringList applicationFolders();
    static std::optional<Entry> read(const QString& path, const QString& id);

private:
    void refresh();

    QList<Entry> m_entries;
    QList<std::pair<QString, QDateTime>> m_seen; // each folder read, with its modification time
};
