#include "core/JpegDecoder.h"

#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TgaFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg is C: nothing may unwind through its frames. Its errors longjmp back into the one frame
// that called it (RunDecoder), which holds no object with a destructor; the exceptions of our own
// stream are caught inside the callbacks and turned into libjpeg errors.

namespace {

struct JpegStreamSource {
    jpeg_source_mgr pub;
    InputStream* stream;
    JOCTET* buffer;
    std::size_t bufferSize;
    boolean startOfFile;
    bool readFailed;
    char failure[JMSG_LENGTH_MAX];
};

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void CopyText(char* target, const char* text)
{
    std::strncpy(target, text, JMSG_LENGTH_MAX - 1);
    target[JMSG_LENGTH_MAX - 1] = '\0';
}

extern "C" {

static void InitSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<JpegStreamSource*>(cinfo->src)->startOfFile = TRUE;
}

static boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    std::size_t n = 0;
    bool failed = false;
    try {
        n = std::min(src->stream->Read(src->buffer, src->bufferSize), src->bufferSize);
    } catch (const std::exception& e) {
        CopyText(src->failure, e.what());
        failed = true;
    } catch (...) {
        CopyText(src->failure, "Input file read error");
        failed = true;
    }
    if (failed) {
        src->readFailed = true;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (n == 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A truncated file ends here: the decoder finishes with what it has.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = FALSE;
    return TRUE;
}

static void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    auto n = static_cast<std::size_t>(count);
    while (n > src->bytes_in_buffer) {
        n -= src->bytes_in_buffer;
        FillInputBuffer(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

static void TermSource(j_decompress_ptr)
{
}

static void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (a truncated file among them) stay quiet; the picture is still used.
static void OutputMessage(j_common_ptr)
{
}

} // extern "C"

// Owns the decompressor: destroyed on every path, after an error included.
struct Decompressor {
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = ErrorExit;
        err.pub.output_message = OutputMessage;
    }
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    bool created = false;
};

// All libjpeg calls happen here. Returns false when libjpeg reported an error (its text is in
// the error manager or the source). Only trivially destructible locals: a longjmp lands here.
bool RunDecoder(Decompressor& d, InputStream& stream, const std::string& name, std::size_t bufferSize,
                std::unique_ptr<Image>& image)
{
    if (setjmp(d.err.jump) != 0)
        return false;
    // Safe to destroy from here on: creation zeroes the struct before it allocates.
    d.created = true;
    jpeg_create_decompress(&d.cinfo);
    InstallJpegStreamSource(d.cinfo, stream, bufferSize);
    jpeg_read_header(&d.cinfo, TRUE);

    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        d.cinfo.out_color_space = JCS_RGB;
        break;
    default:
        throw KivError(FormatText("Unsupported colour space in jpg file '%s'", name.c_str()));
    }
    if (d.cinfo.image_width > static_cast<JDIMENSION>(MaxImageSide) ||
        d.cinfo.image_height > static_cast<JDIMENSION>(MaxImageSide))
        throw KivError(FormatText("Image size %ux%u too large in jpg file '%s'", d.cinfo.image_width,
                                  d.cinfo.image_height, name.c_str()));
    jpeg_start_decompress(&d.cinfo);

    image =
        std::make_unique<Image>(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height), 24);
    const bool grey = d.cinfo.out_color_space == JCS_GRAYSCALE;
    JSAMPARRAY greyRow = grey
        ? (*d.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.cinfo), JPOOL_IMAGE, d.cinfo.output_width, 1)
        : nullptr;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const int y = static_cast<int>(d.cinfo.output_scanline);
        JSAMPROW row = grey ? greyRow[0] : image->Row(y);
        // The source never suspends, so every call delivers its row.
        if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
            throw KivError(FormatText("Decoding stopped in jpg file '%s'", name.c_str()));
        if (grey) {
            std::uint8_t* d3 = image->Row(y);
            for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x, d3 += 3)
                d3[0] = d3[1] = d3[2] = greyRow[0][x];
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

void CheckBufferSize(std::size_t bufferSize)
{
    if (bufferSize < MinJpegSourceBufferSize)
        throw KivError(FormatText("JPEG source buffer of %zu bytes is too small", bufferSize));
}

} // namespace

void InstallJpegStreamSource(jpeg_decompress_struct& cinfo, InputStream& stream, std::size_t bufferSize)
{
    CheckBufferSize(bufferSize);
    auto* common = reinterpret_cast<j_common_ptr>(&cinfo);
    if (cinfo.src == nullptr || cinfo.src->init_source != InitSource) {
        auto* src = static_cast<JpegStreamSource*>(
            (*cinfo.mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(JpegStreamSource)));
        src->buffer = nullptr;
        src->bufferSize = 0;
        src->pub.init_source = InitSource;
        src->pub.fill_input_buffer = FillInputBuffer;
        src->pub.skip_input_data = SkipInputData;
        src->pub.resync_to_restart = jpeg_resync_to_restart;
        src->pub.term_source = TermSource;
        cinfo.src = &src->pub;
    }
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo.src);
    if (src->bufferSize != bufferSize) {
        // The pool keeps a buffer until the decompressor goes: only a size change makes another.
        src->buffer = static_cast<JOCTET*>((*cinfo.mem->alloc_large)(common, JPOOL_PERMANENT, bufferSize));
        src->bufferSize = bufferSize;
    }
    src->stream = &stream;
    src->startOfFile = TRUE;
    src->readFailed = false;
    src->failure[0] = '\0';
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

std::unique_ptr<Image> DecodeJpeg(InputStream& stream, const std::string& name, std::size_t bufferSize)
{
    CheckBufferSize(bufferSize);
    Decompressor d;
    std::unique_ptr<Image> image;
    if (!RunDecoder(d, stream, name, bufferSize, image)) {
        const auto* src = reinterpret_cast<const JpegStreamSource*>(d.cinfo.src);
        const char* text = src != nullptr && src->readFailed ? src->failure : d.err.message;
        throw KivError(FormatText("%s in jpg file '%s'", text, name.c_str()));
    }
    return image;
}

std::unique_ptr<Image> ReadJpgFile(const std::string& name, bool quiet, Archive* archive)
{
    return ReadTextureImageFile(name, "JPG", quiet, archive,
                                [](InputStream& stream, const std::string& what) { return DecodeJpeg(stream, what); });
}
