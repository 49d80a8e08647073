#pragma once
// Pictures of the 2-D drawing kept from frame to frame. A frame's runs of 2-D draws (the HUD's
// bars, texts, marks and frames over the 3-D views) come one after the other; each run is told by
// a signature of everything that decides its pixels. A run whose signature is the one its place
// in the frame had the frame before is drawn once into a texture of the frame's size, cleared to
// nothing, and from then on shown from there, a few textured rectangles rather than a draw and a
// change of library state for each element; a run that changed is drawn as it comes. The caller
// sends only runs whose pixels the picture gives exactly (opaque colours over an 8-bit frame).
// A layer is drawn into a texture of its own and copied into the texture it is shown from, which is
// never drawn into: a software library that keeps a finished frame's targets (Mesa's llvmpipe)
// would otherwise wait for its rasteriser each time the picture is shown, taking the texture for
// one still being drawn into.
// Render thread only; the textures and targets go with Drop, before the context.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class GlContext;

class GlOverlayLayers {
public:
    // Runs of a frame beyond this many are drawn as they come.
    static constexpr std::size_t MaxLayers = 2;

    enum class Use {
        // Drawn as it comes.
        Draw,
        // Drawn into the layer (BeginLayer, the run, EndLayer), then shown from it.
        Build,
        // Shown from the layer.
        Show
    };

    // A rectangle of the window, in pixels, that a layer is shown through.
    struct Box {
        float left = 0.0f;
        float bottom = 0.0f;
        float right = 0.0f;
        float top = 0.0f;

        bool operator==(const Box&) const = default;
    };

    // Joins boxes whose common box is little larger than they are (by a quarter of their area and
    // 512 pixels at most), until no two join; every pixel of a box is in one of the boxes left.
    // Each box shown is a quad the library sets up and bins for the game thread, which costs more
    // than drawing a little clear space of the layer, which leaves the frame as it is.
    static void MergeBoxes(std::vector<Box>& boxes);

    GlOverlayLayers() = default;
    ~GlOverlayLayers() = default;
    GlOverlayLayers(const GlOverlayLayers&) = delete;
    GlOverlayLayers& operator=(const GlOverlayLayers&) = delete;

    // The next run of the frame, by its signature.
    Use Next(std::span<const std::uint8_t> signature);
    // Drawing goes into the current run's layer, width x height and cleared to nothing; false
    // (drawing stays on the frame) where no layer can be made.
    bool BeginLayer(GlContext& context, std::int32_t width, std::int32_t height);
    // The layer's picture taken, and drawing goes to the frame again; the layer is shown from the
    // next frame on.
    void EndLayer(GlContext& context);
    // The texture the current run's layer is shown from.
    unsigned Texture() const;
    // The boxes the current run's layer is shown through: set as it is built (SetBoxes), kept
    // while its signature stays.
    void SetBoxes(std::vector<Box> boxes);
    std::span<const Box> Boxes() const;
    // As each frame is shown: the next run is the frame's first.
    void EndFrame() { next_ = 0; }
    // Frees every layer (the frame's size changed, or the renderer goes).
    void Drop(GlContext& context);

    // Layers drawn and runs shown from them so far, for tests and diagnostics.
    std::int64_t Builds() const { return builds_; }
    std::int64_t Shows() const { return shows_; }

private:
    struct Layer {
        std::vector<std::uint8_t> signature;
        std::vector<Box> boxes;
        bool built = false;
        // No layer could be made for it: drawn as it comes from then on.
        bool failed = false;
        // Drawn into through target; shown from picture.
        unsigned texture = 0;
        unsigned target = 0;
        unsigned picture = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    std::vector<Layer> layers_;
    // The current run's layer.
    std::size_t current_ = 0;
    std::size_t next_ = 0;
    std::int64_t builds_ = 0;
    std::int64_t shows_ = 0;
};
