#pragma once
// A vehicle: an active object whose parts turn by their inputs each world tick (or steadily with
// time) and are drawn hung on each other through their anchors, with its horn and engine switched
// by inputs. Each vehicle turns its own copy of the description's parts.
#include "objects/ActiveObject.h"
#include "objects/ControlObjectDesc.h"

#include <cstdint>
#include <vector>

class ControlObject final : public ActiveObject {
public:
    // Where one part is drawn.
    struct PlacedPart {
        std::int32_t part;
        Matrix34 transform;
    };

    // Placed as the start mover says. A targetId of 0 keeps the description's.
    ControlObject(GameWorld& world, ControlObjectDesc& description, const Mover& start, std::int32_t targetId);

    ControlObjectDesc& Desc() const { return *description_; }
    const std::vector<ControllerRecord>& Parts() const { return parts_; }

    // The inputs' step of the parts, and the horn and engine.
    void UpdateControls(GameWorld& world, std::int32_t timeMs);
    // Every part reached from the first, placed under the object's transform at the frame time.
    std::vector<PlacedPart> PlaceParts(const Matrix34& transform, std::int32_t frameTimeMs) const;
    // A part's turn by its axis rule about its first anchor's axis.
    Matrix34 Turn(const ControllerRecord& part, std::int32_t frameTimeMs) const;

    // ---- GameObject and ActiveObject ----
    std::int32_t TypeId() const override { return BlockType::ControlObject; }
    void Draw(Renderer& renderer, const ::Light* lights) override;
    // The object's own step, then UpdateControls.
    void Update(GameWorld& world, std::int32_t timeMs, std::int32_t stepMs, bool stopOnContact) override;

private:
    void PlacePart(std::int32_t index, const Matrix34& transform, std::int32_t frameTimeMs,
                   std::vector<PlacedPart>& placed) const;
    // The frame of the anchor of that id in the part's model; none when either is missing.
    const Matrix34* AnchorFrame(const ControllerRecord& part, std::int32_t anchorId) const;

    ControlObjectDesc* description_;
    std::vector<ControllerRecord> parts_;
};

static_assert(FitsActiveObjectPool<ControlObject>);
