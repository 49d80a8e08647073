#pragma once
// Starts, stops or plays the event recording (block type 18): posted on the real-time queue, so
// its time is converted to game time when it runs. Mode 5 marks the end of a recording and does
// nothing, like any other mode.
//
// Block: type, version 1, time, mode.
#include "core/BlockTypes.h"
#include "core/Event.h"

#include <cstdint>
#include <iosfwd>

class BinaryReader;
class EventRecorder;

class RecordControlEvent final : public Event {
public:
    static constexpr std::int32_t BlockVersion = 1;
    enum Mode : std::int32_t { Start = 1, Stop = 3, Play = 4, EndMarker = 5 };

    // Without a recorder the one of the application that posted it (a RecordingHost) acts.
    explicit RecordControlEvent(std::int32_t mode, EventRecorder* recorder = nullptr) : mode_(mode), recorder_(recorder)
    {
    }
    explicit RecordControlEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::RecordControlEvent; }

    std::int32_t Mode() const { return mode_; }

private:
    std::int32_t mode_ = 0;
    EventRecorder* recorder_ = nullptr;
};
