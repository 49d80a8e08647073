/*
 * Carries out a fired action by its kind: endings go to the level's objectives, texts and overlays
 * to the world, anything else to the level's targets.
 */
#include "world/ActionEvent.h"

#include "world/Level.h"
#include "world/LevelObjectives.h"
#include "world/WorldContext.h"

namespace {

constexpr Color4 TextColour{1.0f, 1.0f, 0.0f, -1.0f};
constexpr std::int32_t TextTimeMs = 10000;

} // namespace

void ActionEvent::Execute()
{
    // May be null: texts and overlays do without a level, while endings and sent values are then
    // dropped silently.
    Level* const level = world_.CurrentLevel();
    switch (kind_) {
    case ActionCode::Win:
    case ActionCode::Lose:
    case ActionCode::EndLevel:
        if (LevelObjectives* objectives = level ? level->Objectives() : nullptr)
            objectives->RunAction(time, kind_, kind_, target_);
        return;
    case ActionCode::ShowText:
        world_.ShowMessage(message_, TextColour, TextTimeMs);
        return;
    case ActionCode::OpenScreen:
        world_.OpenTopOverlay(message_);
        return;
    default:
        if (level)
            level->SendToTargets(time, kind_, value_, target_);
        return;
    }
}
