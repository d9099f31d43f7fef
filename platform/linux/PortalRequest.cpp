#include "platform/linux/PortalRequest.h"

#include <QTimer>

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
}

PortalRequest::PortalRequest(const QDBusConnection& bus, Answered answered, QObject* parent)
    : QObject(parent), m_bus(bus), m_answered(std::move(answered))
{
    QTimer::singleShot(wait, this, &QObject::deleteLater);
}

QString PortalRequest::pathFor(const QDBusConnection& bus, const QString& token)
{
    // The sender's unique name without its colon, dots as underscores.
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequest::listen(const QString& path)
{
    if (m_paths.contains(path))
        return;
    if (m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                      SLOT(response(uint, QVariantMap))))
        m_paths.append(path);
}

void PortalRequest::response(uint code, const QVariantMap& results)
{
    for (const QString& path : std::as_const(m_paths))
        m_bus.disconnect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                         SLOT(response(uint, QVariantMap)));
    m_paths.clear();
    const Answered answered = std::move(m_answered);
    m_answered = nullptr;
    deleteLater();
    if (answered)
        answered(code, results);
}
