#pragma once
// Truevision TGA pictures: textures under "tga\" (archive or disk), the bodies of stored image
// blocks, and screenshots. Reading takes image types 1-3 (plain) and 9-11 (run-length) at depths
// 8, 16 (1-5-5-5), 24 and 32, rows in either order, pixels left to right, and 24-bit entries in
// the colour maps they use; 16-bit grey, other map entries and right-to-left pixels are refused.
// Writing makes type 2, rows top to bottom.
// The file keeps colour pixels blue first; in memory they are red first (core/Image.h).
#include "core/Image.h"

#include <iosfwd>
#include <memory>
#include <string>

class Archive;
class InputStream;

// Parses a TGA header and its pixels. Null, after printing "Bad image type %x" on the console, for
// an image type it does not read; a KivError for a bad depth or size, a kind it does not read
// ("Unsupported ... in tga file '<name>'") or short data. name only serves messages.
std::unique_ptr<Image> ReadTGA(InputStream& stream, const std::string& name);

// Opens "tga\" + name (up to its first '.') + ".TGA", upper-cased, from archive when it holds it,
// else from disk, and reads it. Every failure is a KivError "%s: Can't read TGA file %s." or, with
// quiet, a null result.
std::unique_ptr<Image> ReadTgaFile(const std::string& name, bool quiet, Archive* archive);

// ReadTGA on an open stream (the body of a stored image block); failures are KivError
// "%s: Can't read TGA file %s." naming the stream.
std::unique_ptr<Image> ReadTgaStream(InputStream& stream);

// The 18-byte header (type 2, descriptor 0x20) and the rows top to bottom; no colour map, also
// for 8-bit images. A failing stream is a KivError.
void WriteTga(std::ostream& out, const Image& image);
// WriteTga with failures as KivError "%s: Can't write TGA file %s.".
void WriteTgaStream(std::ostream& out, const Image& image);
// Creates name (up to its first '.') + ".TGA", upper-cased, and writes the image to it.
void WriteTgaFile(const std::string& name, const Image& image);
// Creates the file of exactly that name (an existing one under another case is replaced) and
// writes the image to it: "Can't open file for output: %s" when it cannot be made; any failure of
// writing or closing it "%s: Can't write TGA file %s.".
void WriteTgaFileAs(const std::string& fileName, const Image& image);

// Appends name up to (not including) its first '.', then '.' and extension.
void AppendExtension(std::string& buffer, const std::string& name, const std::string& extension);
// "tga\" + name with extension as above, upper-cased: the path both picture readers look for.
std::string TextureImagePath(const std::string& name, const std::string& extension);

// The file reading shared by the TGA and JPG texture loaders: opens TextureImagePath(name,
// extension) from archive or disk and decodes it; every failure becomes "%s: Can't read <extension>
// file %s." or, with quiet, a null result.
using ImageDecoder = std::unique_ptr<Image> (*)(InputStream& stream, const std::string& name);
std::unique_ptr<Image> ReadTextureImageFile(const std::string& name, const std::string& extension, bool quiet,
                                            Archive* archive, ImageDecoder decode);
