#pragma once
// JPEG texture pictures, decoded by libjpeg through a data source of our own that reads an
// InputStream, so pictures inside archives decode like files on disk. The result is a 24-bit
// image, red first, rows top to bottom; greyscale files are expanded to grey RGB.
#include "core/Image.h"

#include <memory>
#include <string>

class Archive;
class InputStream;
struct jpeg_decompress_struct;

// Installs the stream source on a decompressor (made in its permanent pool on first use, reused
// afterwards) and binds it to stream, with an empty buffer. The source reads 4096 bytes at a time,
// counts only what the stream delivered, and ends a truncated file with an end-of-image marker.
void InstallJpegStreamSource(jpeg_decompress_struct& decompressor, InputStream& stream);

// Decodes the whole stream. Corrupt data, an empty stream, a colour space other than greyscale,
// RGB or YCbCr, and a size beyond MaxImageSide are KivErrors naming name; libjpeg's own exit on
// errors never runs.
std::unique_ptr<Image> DecodeJpeg(InputStream& stream, const std::string& name);

// Opens "tga\" + name (up to its first '.') + ".JPG", upper-cased, from archive when it holds it,
// else from disk, and decodes it. Every failure is a KivError "%s: Can't read JPG file %s." or,
// with quiet, a null result.
std::unique_ptr<Image> ReadJpgFile(const std::string& name, bool quiet, Archive* archive);
