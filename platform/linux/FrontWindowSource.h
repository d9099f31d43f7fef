#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Something that knows which window of the desktop is in front (a compositor's window list, the
// accessibility bus), for a workspace that has no list of its own. It never names one of the bridge's own
// windows: while one of them is in front, the window in front before it stays.
class FrontWindowSource : public QObject {
    Q_OBJECT
public:
    struct Window {
        qint32 pid = 0;
        QString title;
        // The application's identifier where the source knows it (a compositor's app id); else empty, and
        // the application is found by its process.
        QString appID;
        // What the application calls itself where the source knows it (its accessible name), the last
        // resort for an application without a desktop entry.
        QString applicationName;
        bool operator==(const Window&) const = default;
    };

    using QObject::QObject;

    virtual std::optional<Window> frontWindow() const = 0;

Q_SIGNALS:
    // frontWindow() changed: another window, or the same window with another title.
    void changed();
};
