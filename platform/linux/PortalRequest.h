#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>

// The answer of one desktop portal request: the Response signal its request object sends once the user is
// done (0 for success with the results, 1 when the user cancelled, 2 otherwise), from the portal's own
// service only (another program can't answer in its place). Listens on the bus from
// the moment it is made, hands the first Response to answered and then deletes itself; one never answered
// within the wait is dropped.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    using Answered = std::function<void(uint response, const QVariantMap& results)>;
    static constexpr auto wait = std::chrono::minutes(15);

    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

    PortalRequest(const QDBusConnection& bus, Answered answered, QObject* parent = nullptr);

    // Listens on the request object at path (the one the portal's reply names, or the one the request's
    // handle token makes), in addition to any before.
    void listen(const QString& path);
    // The path a request object gets from the handle token on this bus, as the portal makes it.
    static QString pathFor(const QDBusConnection& bus, const QString& token);

private Q_SLOTS:
    void response(uint code, const QVariantMap& results);

private:
    QDBusConnection m_bus;
    Answered m_answered;
    QStringList m_paths;
};
