// The Application as the view's ViewWindow, and the HUD's view windows: the renderer, the main
// view, the eye of the player's or a followed troop, their weapon drawn in first person, and the
// rooms the view windows show.
#include "app/Application.h"

#include "app/GameWindow.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"
#include "render/Renderer.h"
#include "world/RoomTemplate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

Renderer* Application::GetRenderer()
{
    return window_ ? window_->GetRenderer() : nullptr;
}

void Application::MakeView()
{
    view_ = std::make_unique<View>(this, level_.get());
    view_->focal = static_cast<float>(prefs_.graphics.focal);
    view_->nearDistance = static_cast<float>(prefs_.graphics.nearPlane);
    view_->farDistance = static_cast<float>(prefs_.graphics.farPlane);
    view_->SetObject(registry_.Followed());
}

CharacterEye Application::EyeOf(Troop& troop)
{
    const std::int32_t now = GameTime();
    CharacterEye eye;
    eye.orientation = troop.mover.TransformAt(now);
    eye.position = troop.GetPosition(now);
    eye.stanceOffset = troop.GetStanceOffset();
    eye.horizontalVelocity = Vertex2{troop.mover.velocity.x, troop.mover.velocity.y};
    eye.condition = troop.info.condition;
    eye.conditionTime = troop.info.animTime;
    eye.roomIndex = troop.RoomIndex();
    eye.object = &troop;
    return eye;
}

std::optional<CharacterEye> Application::PlayerEye()
{
    ActiveObject* player = PlayerObject();
    auto* troop = player && player->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(player) : nullptr;
    if (!troop) {
        return std::nullopt;
    }
    return EyeOf(*troop);
}

std::optional<CharacterEye> Application::FollowedTroopEye()
{
    // Troops may have gone since the index was set: an index past the list shows nothing.
    const std::vector<WorldObject*>& troops = registry_.Troops();
    const std::int32_t index = registry_.FollowedTroopIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= troops.size()) {
        return std::nullopt;
    }
    auto* troop = troops[static_cast<std::size_t>(index)]->TypeId() == BlockType::Troop
        ? dynamic_cast<Troop*>(troops[static_cast<std::size_t>(index)])
        : nullptr;
    return troop ? std::optional<CharacterEye>(EyeOf(*troop)) : std::nullopt;
}

void Application::DrawPlayerWeapon(View& view, Renderer& renderer)
{
    ActiveObject* player = PlayerObject();
    auto* troop = player && player->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(player) : nullptr;
    if (WeaponHandler* weapon = troop ? troop->CurrentWeapon() : nullptr) {
        weapon->DrawFirstPerson(view, renderer);
    }
}

RoomTemplate* Application::LoadSceneTemplate(const std::string& name)
{
    // Opened first, so a missing file is told apart from one that holds no room.
    objectFiles_.OpenRoomFile(name);
    try {
        return objectLoader_->LoadRoomTemplate(name);
    } catch (const KivError&) {
        return nullptr;
    }
}

void Application::DrawFollowedWeapon(View& view, Renderer& renderer)
{
    WorldObject* followed = view.GetObject();
    auto* troop = followed && followed->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(followed) : nullptr;
    // Lying down, the weapon is out of the eye's frame; a dead troop holds none.
    if (!troop || troop->info.stance == CharacterInfo::Prone || troop->Condition() == CharacterInfo::Dead) {
        return;
    }
    if (WeaponHandler* weapon = troop->CurrentWeapon()) {
        weapon->DrawFirstPerson(view, renderer);
    }
}
