// The Application as RecordingHost and the saved games' side of WorldContext and HudHost: the
// recording and screenshot controls, the save slots, and the player's troop a save keeps or
// a level carries over.
#include "app/Application.h"

#include "app/GameRunner.h"
#include "app/GameServices.h"
#include "app/RecordControlEvent.h"
#include "core/TextFormat.h"
#include "objects/Troop.h"
#include "world/SaveSlots.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

std::unique_ptr<GameObject> Application::CopyPlayerTroop()
{
    const std::scoped_lock hold(registry_.Lock());
    auto* player = dynamic_cast<Troop*>(PlayerObject());
    if (!player)
        return nullptr;
    auto copy = std::make_unique<Troop>();
    copy->CopyFrom(*player);
    return copy;
}

void Application::CarryOver(const GameObject* troop)
{
    carriedTroop_ = std::make_unique<Troop>();
    if (const auto* saved = dynamic_cast<const Troop*>(troop))
        carriedTroop_->CopyFrom(*saved);
}

void Application::LoadLevelFile(const std::string& name)
{
    if (runner_)
        runner_->LoadLevel(name);
}

void Application::PostRecordControl(std::int32_t mode)
{
    realTimeQueue_.Post(SystemTime(), std::make_unique<RecordControlEvent>(mode));
}

void Application::PostScreenshot()
{
    realTimeQueue_.Post(SystemTime(), std::make_unique<ScreenshotEvent>(screenshots_));
}

SaveSlots* Application::Slots() const
{
    return saveSlots_ ? saveSlots_->Slots() : nullptr;
}

std::optional<HudSaveInfo> Application::SaveSlotInfo(std::int32_t number)
{
    SaveSlots* slots = Slots();
    if (!slots) {
        return std::nullopt;
    }
    // An empty slot shows what its record says ("--", "Empty"), and so does one of strings alone.
    const SaveInfo& info = slots->GetInfo(number);
    return HudSaveInfo{info.levelFile, info.levelName, info.description};
}

void Application::LoadSlot(std::int32_t number)
{
    SaveSlots* slots = Slots();
    if (!slots) {
        return;
    }
    // Made first: a level without a loading screen starts playing inside Load.
    loadedLine_ = FormatText("Loaded slot %d: %s", number, slots->GetInfo(number).description.c_str());
    if (!slots->Load(number)) {
        loadedLine_.clear();
    }
}

void Application::SaveSlot(std::int32_t number, const std::string& description)
{
    SaveSlots* slots = Slots();
    if (!slots || number < 0 || number > SaveSlots::MaxSlot) {
        return;
    }
    // A save that writes nothing leaves the slot as it was.
    SaveInfo& info = slots->GetInfo(number);
    std::string kept = std::exchange(info.description, description);
    if (!slots->Save(number)) {
        info.description = std::move(kept);
    }
}
