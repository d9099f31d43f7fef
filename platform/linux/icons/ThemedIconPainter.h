#pragma once

#include "platform/IconPainter.h"

#include <QStringList>

#include <functional>

// Icons through Qt: picture files as they are, names through Qt's icon loader, which reads themes only in a
// Qt GUI application, and there also in the themes below the desktop's data folders (XDG_DATA_HOME first),
// asked for at every icon since the environment names them.
class ThemedIconPainter final : public IconPainter {
public:
    using DataFolders = std::function<QStringList()>;

    explicit ThemedIconPainter(DataFolders dataFolders) : m_dataFolders(std::move(dataFolders)) {}

    std::optional<RgbaImage> paint(const QString& icon, int size) override;

private:
    DataFolders m_dataFolders;
};
