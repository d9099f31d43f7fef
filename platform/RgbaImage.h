#pragma once

#include <QByteArray>

// An image as rows of 8-bit red, green, blue and alpha samples (straight alpha), top row first: the layer
// below hands pictures up without the layers above needing a toolkit's image type.
struct RgbaImage {
    int width = 0;
    int height = 0;
    QByteArray pixels; // width * height * 4 bytes
    bool operator==(const RgbaImage&) const = default;
};
