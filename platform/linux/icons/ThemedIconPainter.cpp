#include "platform/linux/icons/ThemedIconPainter.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>

namespace {

// The folders list ends in the added ones it lacks.
QStringList withFolders(QStringList folders, const QStringList& added)
{
    for (const QString& folder : added)
        if (!folders.contains(folder))
            folders.append(folder);
    return folders;
}

// Qt's icon loader searches only the folders its platform plugin names, and some (offscreen) name none: the
// folders the freedesktop icon theme standard lists are added, so a themed icon is found whichever plugin
// runs.
void searchTheDesktopsIconFolders(const QStringList& data)
{
    if (data.isEmpty())
        return;
    QStringList themes{data.first() + QStringLiteral("/icons"), QDir::homePath() + QStringLiteral("/.icons")};
    QStringList pixmaps;
    for (const QString& dir : data.mid(1)) {
        themes.append(dir + QStringLiteral("/icons"));
        pixmaps.append(dir + QStringLiteral("/pixmaps"));
    }
    if (const QStringList searched = withFolders(QIcon::themeSearchPaths(), themes);
        searched != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(searched);
    if (const QStringList fallback = withFolders(QIcon::fallbackSearchPaths(), pixmaps);
        fallback != QIcon::fallbackSearchPaths())
        QIcon::setFallbackSearchPaths(fallback);
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
}

} // namespace

std::optional<RgbaImage> ThemedIconPainter::paint(const QString& icon, int size)
{
    QImage picture;
    if (QFileInfo(icon).isAbsolute()) {
        picture.load(icon);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Themes are read through Qt's icon loader, which needs the GUI application.
        searchTheDesktopsIconFolders(m_dataFolders());
        const QIcon themed = QIcon::fromTheme(icon);
        if (!themed.isNull())
            picture = themed.pixmap(QSize(size, size)).toImage();
    }
    if (picture.isNull())
        return std::nullopt;
    QImage canvas(size, size, QImage::Format_RGBA8888);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRect(0, 0, size, size), picture);
    }
    return RgbaImage{
        size, size,
        QByteArray(reinterpret_cast<const char*>(canvas.constBits()), qsizetype(size) * size * 4)};
}
