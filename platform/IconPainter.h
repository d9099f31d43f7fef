#pragma once

#include "platform/RgbaImage.h"

#include <QString>

#include <optional>

// Draws an application's icon as its desktop entry names it: a picture file, or an icon in the desktop's
// icon themes. A toolkit does the drawing, in a library of its own that a bridge without windows or a
// desktop never loads; without a painter there are no icons.
class IconPainter {
public:
    virtual ~IconPainter() = default;
    // The icon scaled to size by size, or absent when it can't be found or read.
    virtual std::optional<RgbaImage> paint(const QString& icon, int size) = 0;
};
