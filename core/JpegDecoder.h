#pragma once
// JPEG texture pictures, decoded by libjpeg through a data source of our own that reads an
// InputStream, so pictures inside archives decode like files on disk. The result is a 24-bit
// image, red first, rows top to bottom; greyscale files are expanded to grey RGB.
#include "core/Image.h"

#include <cstddef>
#include <memory>
#include <string>

class Archive;
class InputStream;
struct jpeg_decompress_struct;

// How many bytes the stream source asks its stream for at a time, unless told otherwise: with
// 64 KB the decoder keeps up with libjpeg's own memory source, with 4 KB it lags a few percent.
inline constexpr std::size_t JpegSourceBufferSize = 64 << 10;
// The least a source buffer may hold: the end-of-image marker of a truncated file.
inline constexpr std::size_t MinJpegSourceBufferSize = 2;

// Installs the stream source on a decompressor (made in its permanent pool on first use, reused
// afterwards, with a new buffer when the size changes) and binds it to stream, with an empty
// buffer. The source reads bufferSize bytes at a time, counts only what the stream delivered, and
// ends a truncated file with an end-of-image marker. A size below MinJpegSourceBufferSize is a
// KivError.
void InstallJpegStreamSource(jpeg_decompress_struct& decompressor, InputStream& stream,
                             std::size_t bufferSize = JpegSourceBufferSize);

// Decodes the whole stream, reading it bufferSize bytes at a time. Corrupt data, an empty stream,
// a colour space other than greyscale, RGB or YCbCr, and a size beyond MaxImageSide are
// KivErrors naming name; libjpeg's own exit on errors never runs. So is a buffer size below
// MinJpegSourceBufferSize.
std::unique_ptr<Image> DecodeJpeg(InputStream& stream, const std::string& name,
                                  std::size_t bufferSize = JpegSourceBufferSize);

// Opens "tga\" + name (up to its first '.') + ".JPG", upper-cased, from archive when it holds it,
// else from disk, and decodes it. Every failure is a KivError "%s: Can't read JPG file %s." or,
// with quiet, a null result.
std::unique_ptr<Image> ReadJpgFile(const std::string& name, bool quiet, Archive* archive);
