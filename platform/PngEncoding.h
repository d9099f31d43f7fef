#pragma once

#include "platform/RgbaImage.h"

#include <QByteArray>

// Writes an RgbaImage as a PNG file (8-bit RGBA, each row filtered the way that compresses it best), with
// zlib alone: a bridge that never draws on a screen sends application icons without loading a toolkit's image
// library.
namespace PngEncoding {

// The PNG bytes; empty when the image's pixels don't match its size.
QByteArray encode(const RgbaImage& image);

} // namespace PngEncoding
