#pragma once
// A line for the text-to-speech engine, said on the game thread (block type 38: time, then the
// text ended by a zero byte). Without an engine it does nothing.
#include "core/BlockTypes.h"
#include "objects/WorldEvent.h"

#include <string>
#include <utility>

class SpeakEvent final : public WorldEvent {
public:
    static constexpr std::int32_t BlockVersion = 1;

    SpeakEvent(GameWorld& world, std::string text) : WorldEvent(world), text_(std::move(text)) { }
    explicit SpeakEvent(BinaryReader& reader);

    void Execute() override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockType::SpeakEvent; }

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};
