/*
 * Draws a 3-D view inside a button's box, then lets the button draw over it. Settings are read
 * once in the constructor, while the room instance, its lighting and the sound wait for the first
 * Draw. Each Draw turns the clock into a scene time, keeps that time in the renderer's shared
 * frameTime while it lasts, picks a view and renders it into the box's viewport. Scaled times stay
 * in 64 bits until the last step, so a large clock times a large scale is clamped and does not
 * wrap.
 */
#include "hud/HudViewWindow.h"

#include "core/AppContext.h"
#include "core/BBox.h"
#include "core/BlockTypes.h"
#include "hud/Hud.h"
#include "hud/HudHost.h"
#include "hud/HudManager.h"
#include "render/Renderer.h"
#include "world/BoneAnim.h"
#include "world/DrawableList.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Far beyond any clock, yet with room to subtract one scaled time from another.
constexpr double ScaledLimit = 4.0e18;

// Casting NaN or an out-of-range double to an integer is undefined, so both are dealt with before
// the cast. Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
std::int64_t TruncScaled(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(value, -ScaledLimit, ScaledLimit));
}

// Saturates at the type's ends: 3,000,000,000 becomes 2,147,483,647.
std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Puts the renderer's frame time back on every way out of a draw.
class FrameTimeRestore {
public:
    FrameTimeRestore(Renderer& renderer, std::int32_t kept) : renderer_(renderer), kept_(kept) { }
    ~FrameTimeRestore() { renderer_.frameTime.store(kept_); }
    FrameTimeRestore(const FrameTimeRestore&) = delete;
    FrameTimeRestore& operator=(const FrameTimeRestore&) = delete;

private:
    Renderer& renderer_;
    std::int32_t kept_;
};

} // namespace

HudViewWindow::HudViewWindow(Hud& hud, const std::string& section, const HudBindings& bindings)
    : Button(hud, section, bindings)
{
    const IniFile& file = hud.File();
    viewFunc_ = hud.FindBinding(section, "LocationFunc", bindings.Views());
    focal_ = file.GetFloat(section, "Focal", DefaultFocal);
    focalFunc_ = hud.FindBinding(section, "FocalFunc", bindings.Values());
    drawWeapon_ = file.GetBool(section, "DrawWeapon", false);
    file.GetString(section, "Room", roomName_, "~");
    timeScale_ = file.GetFloat(section, "TimeScale", 1.0f);
    clear_ = file.GetBool(section, "Clear", true);
    depthClear_ = file.GetBool(section, "ZClear", true);
    loop_ = file.GetBool(section, "Loop", true);
    const float preDelaySeconds = file.GetFloat(section, "PreDelay", 0.0f);
    // The delay is kept in the same scaled milliseconds as the clock, so timeScale_ must be read
    // before this. A PreDelay of 2 s at a TimeScale of 0.5 gives 2 * 0.5 * 1000 = 1000, which the
    // scaled clock takes 2 real seconds to cover.
    preDelay_ = TruncScaled(static_cast<double>(preDelaySeconds) * timeScale_ * 1000.0);
    soundLoop_ = file.GetBool(section, "SoundLoop", false);
    soundOnce_ = file.GetBool(section, "SoundOnce", false);
    file.GetString(section, "Sound", soundName_, "~");

    if (roomName_ != "~")
        template_ = Host().LoadSceneTemplate(roomName_);
    if (!soundName_.empty() && soundName_ != "~")
        playFlags_ = (soundLoop_ ? PlayLoop : 0) | (soundOnce_ ? PlayHandOver : 0);
}

HudViewWindow::~HudViewWindow()
{
    // After a SoundOnce start sound_ is null, because the voice owns that reference, so it is not
    // released a second time here.
    if (sound_)
        Host().ReleaseSound(*sound_);
    room_.reset();
}

std::unique_ptr<HudElement> HudViewWindow::Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                  HudCache&)
{
    return std::make_unique<HudViewWindow>(hud, section, bindings);
}

void HudViewWindow::Prepare(Renderer& renderer)
{
    if (roomName_ != "~") {
        // A template that came back null in the constructor gets one more try.
        if (!template_)
            template_ = Host().LoadSceneTemplate(roomName_);
        if (template_) {
            template_->Light(renderer, nullptr);
            room_ = std::make_unique<Room>(*template_, 1, Host().GetWorldLock());
        }
    }
    start_.reset();
    if (!sound_ && !soundName_.empty() && soundName_ != "~")
        sound_ = Host().GetSound(soundName_, 1);
    prepared_ = true;
}

std::int64_t HudViewWindow::Scaled(std::int32_t ms) const
{
    return TruncScaled(static_cast<double>(ms) * timeScale_);
}

// Works in scaled time throughout. With a TimeScale of 2, a start at 1000 ms and now at 1600 ms,
// elapsed is 3200 - 2000 = 1200; a PreDelay of 0.5 s is 1000 scaled, which leaves 200.
std::int32_t HudViewWindow::SceneTimeAt(std::int32_t now, std::int32_t frameTime)
{
    if (frameTime < 0) {
        start_.reset();
        return 0;
    }
    if (!start_) {
        // The caller read now before Prepare ran, so the clock is read again here and the start
        // may lie slightly after now. At a positive scale elapsed is then negative, which the
        // delay test below turns into 0 for a delay of 0 or more.
        start_ = Scaled(Host().App().SystemTime());
        if (sound_) {
            Host().PlaySound(*sound_, playFlags_);
            // The voice holds that reference now.
            if (soundOnce_)
                sound_ = nullptr;
        }
    }
    const std::int64_t elapsed = Scaled(now) - *start_;
    return elapsed < preDelay_ ? 0 : ClampToInt32(elapsed - preDelay_);
}

// Needs a non-null template_, which Draw checks first. With animations ending at 1200 and 800, a
// time of 1000 comes back as 800. Only the list's direct members are looked at, and objects of
// another kind leave the time as it is.
std::int32_t HudViewWindow::StopAtEnd(std::int32_t time) const
{
    const auto* list = dynamic_cast<const DrawableList*>(template_->objects.get());
    if (!list)
        return time;
    for (const auto& member : list->Members()) {
        if (member->TypeId() != BlockType::BoneAnim)
            continue;
        const auto* anim = dynamic_cast<const BoneAnim*>(member.get());
        // A keyless animation has no end to stop at.
        if (anim && !anim->KeyTimes().empty())
            time = std::min(time, anim->KeyTimes().back());
    }
    return time;
}

void HudViewWindow::Draw(Renderer& renderer, Vertex2 origin)
{
    // Must be read before the scene time is stored below: the guard puts this value back, and
    // shownTime_ remembers it.
    const std::int32_t kept = renderer.frameTime.load();
    const FrameTimeRestore restore(renderer, kept);
    const std::int32_t now = Host().App().SystemTime();
    if (!prepared_)
        Prepare(renderer);

    const std::int32_t running = template_ ? SceneTimeAt(now, kept) : ClampToInt32(Scaled(kept));
    // The unclipped time is kept as well, because the moving test asks whether one more
    // millisecond would still advance the scene. With an end at 800, running 799 gives 800 and is
    // moving, while running 800 gives 800 and is not. The test against the maximum keeps running +
    // 1 from overflowing.
    std::int32_t time = running;
    if (template_ && !loop_)
        time = StopAtEnd(time);
    // A scene moves on until it stops at its end; a view of the world while the game's clock runs.
    const bool moving = template_
        ? loop_ || (running < std::numeric_limits<std::int32_t>::max() && StopAtEnd(running + 1) > running)
        : !shownTime_ || *shownTime_ != kept;
    // Has to follow the moving test, which compares with the previous draw's value; set earlier, a
    // world view would never count as moving.
    shownTime_ = kept;
    sceneTime_ = time;
    renderer.frameTime.store(time);

    View* view = nullptr;
    // A bound view function comes first and may be handed a null room. Without one, the manager is
    // asked only when the window has a room. If neither gives a view, only the button is drawn.
    if (viewFunc_) {
        view = viewFunc_(Host(), room_.get(), Number());
    } else if (HudManager* hud = ManagerOf(&Host()); hud && room_) {
        view = hud->ViewFromCharacter(nullptr, room_.get(), Number());
    }
    // The two corners may come in either order, so they are sorted per axis; a box with no width
    // or height skips the 3-D part.
    const Vertex2 a = origin + Corner1();
    const Vertex2 b = origin + Corner2();
    const Vertex2 low(std::min(a.x, b.x), std::min(a.y, b.y));
    const Vertex2 high(std::max(a.x, b.x), std::max(a.y, b.y));
    if (view && low.x < high.x && low.y < high.y) {
        if (HudManager* hud = moving ? ManagerOf(&Host()) : nullptr)
            hud->NoteMoving();
        float focal = focalFunc_ ? focalFunc_(Host(), Number()) : focal_;
        if (!std::isfinite(focal) || focal <= 0.0f)
            focal = DefaultFocal;
        view->focal = focal;
        renderer.SetViewport(BBox2(low, high));
        renderer.Clear(clear_, depthClear_);
        view->Draw();
        if (drawWeapon_)
            Host().DrawFollowedWeapon(*view, renderer);
        // The button draws in 2-D, so the state is set up again after the 3-D pass.
        renderer.Begin2D();
        renderer.SetBlendMode(Renderer::BlendAlpha);
        renderer.BindTexture(0);
    }
    // Runs with or without a view. The scene time is still in frameTime here, since the guard
    // restores it only on return.
    Button::Draw(renderer, origin);
}
