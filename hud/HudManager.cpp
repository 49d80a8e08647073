/*
 * Opens screens through the cache into slots that only point at them, draws the slots bottom to
 * top under the render token, and passes input on to them. Opening a screen, routing input or
 * changing the message lines raises changes_, while Draw clears frameMoves_ and lets what it draws
 * set it again. The shown message lines stay packed at the front of lines_, oldest first, with
 * lineCount_ and messagesLock_ guarding that order. For the 3-D picture, a character's eye data is
 * turned into a camera matrix in one kept View.
 */
#include "hud/HudManager.h"

#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/BBox.h"
#include "core/Preferences.h"
#include "core/TimeMath.h"
#include "hud/HudCache.h"
#include "hud/HudElement.h"
#include "hud/HudHost.h"
#include "render/KivCamera.h"
#include "render/Renderer.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <utility>

namespace {

// A dead character's camera lies on its side: turned by this much about its own forward axis.
constexpr float DeadRoll = Pi * 0.45454545f;
// A dying character's roll is complete after 500 ms.
constexpr float RollPerMs = 0.002f;
constexpr std::int32_t ConditionDead = 3;
constexpr std::int32_t ConditionDying = 5;
constexpr std::int32_t SoundLoadFlags = 1;
constexpr std::int32_t SoundPlayFlags = 4;

// Signals the token on every way out of a frame, throws included.
class TokenHold {
public:
    // The caller must already have won the wait for the token; this object only takes over giving
    // it back.
    explicit TokenHold(AutoResetEvent& token) : token_(token) { }
    ~TokenHold() { token_.Set(); }
    TokenHold(const TokenHold&) = delete;
    TokenHold& operator=(const TokenHold&) = delete;

private:
    AutoResetEvent& token_;
};

// Sets the state 2-D drawing starts from. Draw calls it again before the pointer and the
// statistics, so that neither depends on the blend mode or texture left by what was drawn before.
void Enter2D(Renderer& renderer)
{
    renderer.Begin2D();
    renderer.SetBlendMode(Renderer::BlendAlpha);
    renderer.BindTexture(0);
}

// this x the rotation about one of its own axes.
Matrix34 TurnedAbout(const Matrix34& m, void (Matrix34::*setRotation)(float), float angle)
{
    Matrix34 turn;
    (turn.*setRotation)(angle);
    return m.Multiply(turn);
}

} // namespace

void HudManager::AssertGameThread() const
{
    // The screens, the cache and the element trees belong to the thread that draws them.
    assert(std::this_thread::get_id() == host_.App().RenderThread());
}

HudManager* ManagerOf(HudHost* host)
{
    return host ? host->App().Hud() : nullptr;
}

HudManager::HudManager(HudHost& host, const std::string& loadingHud, const std::string& statsHud,
                       HudCreatorTable creators, HudBindings bindings)
    : host_(host), messageTimeMs_(host.App().Prefs().graphics.messageTime), frameWindowStart_(host.App().SystemTime()),
      bindings_(std::move(bindings))
{
    cache_ = std::make_unique<HudCache>(host_, bindings_, std::move(creators));
    loading_ = cache_->Load(loadingHud);
    stats_ = cache_->Load(statsHud);
    ClearMessages();
    const SoundPreferences& names = host_.App().Prefs().sounds;
    // Same order as SoundIndex, because PlayMenuSound indexes sounds_ with that enum. A new sound
    // must take the same place in both.
    const std::string* soundNames[] = {&names.menuSelect, &names.menuButton, &names.menuAdjust, &names.menuBack};
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        // An unnamed sound leaves its entry null, which PlayMenuSound and the destructor both
        // skip.
        if (!soundNames[i]->empty())
            sounds_[i] = host_.GetSound(*soundNames[i], SoundLoadFlags);
    }
}

HudManager::~HudManager()
{
    // The slots point into the cache's screens, so nothing may use them after this.
    cache_.reset();
    for (Sound* sound : sounds_) {
        if (sound)
            host_.ReleaseSound(*sound);
    }
}

HudElement* HudManager::OpenMainScreen(const std::string& name)
{
    AssertGameThread();
    HudElement* const previous = main_.load();
    // Asked before Load, which would put the file into the cache and hide whether this is its
    // first opening.
    const bool opened = cache_->Holds(name);
    HudElement* root = nullptr;
    try {
        root = cache_->Load(name);
    } catch (...) {
        // The old screen stays in the slot while the file loads, so a failure has to empty it
        // here.
        main_.store(nullptr);
        throw;
    }
    // A menu opens on its first item each time, not on the one used last: the cache keeps a
    // screen's focus, so a new game's menu would open on "Quit". Opened again over itself (a
    // briefing held while its level loads), or gone back to from a screen it opened (a screen's
    // name is the parent that Esc and Back return to), it keeps it. Dropping the old focus ends
    // its editing.
    const bool back = previous && !name.empty() && previous->GetName() == name;
    if (root && opened && root != previous && !back) {
        root->DropFocus(&host_);
        HudCache::GiveFirstFocus(*root);
    }
    // Stored before the events run, so that a screen opened by an event replaces this one and not
    // the other way round.
    main_.store(root);
    ++changes_;
    host_.PumpEvents();
    // The events may have opened another screen: the new one is then not this one's to set up.
    if (root && main_.load() == root)
        root->Update(&host_);
    if (root && main_.load() == root)
        root->ExpandText(&host_);
    if (root && main_.load() == root)
        root->TakeFocus(&host_);
    // This is the screen that was asked for; by now an event or one of the steps above may have
    // put another in the main slot.
    return root;
}

HudElement* HudManager::OpenOverlay(const std::string& name)
{
    AssertGameThread();
    // Emptied first, so that a Load that throws leaves no old overlay behind.
    overlay_ = nullptr;
    HudElement* const root = cache_->Load(name);
    overlay_ = root;
    ++changes_;
    host_.PumpEvents();
    return root;
}

HudElement* HudManager::OpenTopOverlay(const std::string& name)
{
    AssertGameThread();
    top_ = nullptr;
    HudElement* const root = cache_->Load(name);
    top_ = root;
    ++changes_;
    host_.PumpEvents();
    return root;
}

HudElement* HudManager::LoadHud(const std::string& name)
{
    AssertGameThread();
    return cache_->Load(name);
}

void HudManager::Draw(Renderer& renderer)
{
    AssertGameThread();
    AutoResetEvent& token = host_.App().RenderToken();
    if (!token.Wait(TokenWaitMs))
        return;
    // Built only after a successful wait: after a timeout the token belongs to someone else and
    // must not be signalled from here.
    const TokenHold hold(token);

    renderer.BeginFrame();
    CountFrame(renderer);
    renderer.Clear(true, true);
    // Cleared before anything is drawn, since elements raise it through NoteMoving during their
    // Draw. A skipped frame returns earlier and keeps the previous answer.
    frameMoves_ = false;
    if (host_.App().Prefs().graphics.display2D) {
        ExpireMessages();
        Enter2D(renderer);
        // Later screens cover earlier ones: the main screen lies at the bottom, the top overlay
        // above both others.
        for (HudElement* screen : {main_.load(), overlay_, top_}) {
            if (screen)
                screen->Draw(renderer, {});
        }
        Enter2D(renderer);
        host_.DrawPointer(renderer);
    } else if (View* view = ViewFromPlayer()) {
        frameMoves_ = true;
        renderer.SetViewport(BBox2({0.0f, 0.0f}, {1.0f, 1.0f}));
        view->Draw();
        host_.DrawPlayerWeapon(*view, renderer);
    }
    // Reached from both branches, so the statistics lie over the 2-D screens as well as over the
    // 3-D view.
    Enter2D(renderer);
    if (showStats_.load() && stats_)
        stats_->Draw(renderer, {});
    renderer.Flush();
    renderer.Present();
}

void HudManager::DrawLoading(Renderer& renderer)
{
    AssertGameThread();
    ExpireMessages();
    host_.PumpEvents();
    AutoResetEvent& token = host_.App().RenderToken();
    if (!token.Wait(TokenWaitMs))
        return;
    const TokenHold hold(token);

    Enter2D(renderer);
    if (loading_) {
        renderer.BeginFrame();
        renderer.Clear(true, true);
        loading_->Draw(renderer, {});
        renderer.Flush();
        renderer.Present();
    }
}

void HudManager::AddMessage(const std::string& text, const Color4& colour, std::int32_t timeMs)
{
    const std::int32_t now = host_.App().SystemTime();
    // At system time 5000 a line given 3000 ms expires at 8000: it is still shown at 8000 and
    // dropped by the first expiry check after that.
    const std::int32_t expiry = SaturatingAddMs(now, timeMs < 0 ? messageTimeMs_ : timeMs);
    const std::lock_guard lock(messagesLock_);
    // While there is room the line goes after the last one. When full, A B C D is rotated to B C D
    // A, and the new line E then overwrites A in the last place.
    if (lineCount_ < MessageLines)
        ++lineCount_;
    else
        std::rotate(lines_.begin(), lines_.begin() + 1, lines_.end());
    lines_[static_cast<std::size_t>(lineCount_ - 1)] = {text, colour, expiry};
    ++changes_;
    // Headless runs read the lines back from the file KIV_MESSAGE_LOG names.
    if (const char* log = std::getenv("KIV_MESSAGE_LOG"); log && *log) {
        // Still under the messages lock, so the file gets the lines in the order in which they
        // were added, whichever thread adds them.
        std::ofstream out(log, std::ios::app);
        out << text << '\n';
    }
}

void HudManager::ExpireMessages()
{
    const std::int32_t now = host_.App().SystemTime();
    const std::lock_guard lock(messagesLock_);
    ExpireMessagesLocked(now);
}

// The caller holds messagesLock_. A dropped line is rotated behind the shown ones and i stays put,
// because the next line has moved into its place. With expiries 900, 2000, 950 at time 1000, the
// first is dropped, 2000 moves to index 0 and is kept, then 950 is dropped at index 1, leaving one
// line.
void HudManager::ExpireMessagesLocked(std::int32_t now)
{
    for (std::int32_t i = 0; i < lineCount_;) {
        if (lines_[static_cast<std::size_t>(i)].expiry >= now) {
            ++i;
            continue;
        }
        std::rotate(lines_.begin() + i, lines_.begin() + i + 1, lines_.begin() + lineCount_);
        --lineCount_;
        // GetMessage does not look at lineCount_, so an unused line must have empty text.
        lines_[static_cast<std::size_t>(lineCount_)].text.clear();
        ++changes_;
    }
}

void HudManager::ClearMessages()
{
    const std::lock_guard lock(messagesLock_);
    lineCount_ = 0;
    lines_.fill(MessageLine{});
    ++changes_;
}

std::string HudManager::GetMessage(std::int32_t line) const
{
    if (line < 1 || line > MessageLines)
        return {};
    const std::lock_guard lock(messagesLock_);
    return lines_[static_cast<std::size_t>(line - 1)].text;
}

std::vector<HudManager::MessageLine> HudManager::Messages() const
{
    const std::lock_guard lock(messagesLock_);
    return {lines_.begin(), lines_.begin() + lineCount_};
}

std::optional<Color4> HudManager::MessageColour(std::int32_t line) const
{
    const std::lock_guard lock(messagesLock_);
    if (line < 1 || line > lineCount_)
        return std::nullopt;
    const Color4& own = lines_[static_cast<std::size_t>(line - 1)].colour;
    // Written as a negated comparison so that a NaN alpha also counts as having no colour.
    if (!(own.a >= 0.0f))
        return std::nullopt;
    return own;
}

void HudManager::RefreshAll()
{
    AssertGameThread();
    ++changes_;
    cache_->RefreshAll();
}

// The top overlay is only drawn: neither keys, clicks nor pointer moves are passed to it.
void HudManager::OnKey(std::uint8_t key)
{
    AssertGameThread();
    ++changes_;
    HudElement* const main = main_.load();
    HudElement* const overlay = overlay_;
    if (main)
        main->OnKey(&host_, key);
    if (overlay)
        overlay->OnKey(&host_, key);
}

void HudManager::OnClick(Vertex2 point)
{
    AssertGameThread();
    ++changes_;
    HudElement* const overlay = overlay_;
    HudElement* const main = main_.load();
    if (overlay)
        overlay->OnClick(&host_, point);
    if (main)
        main->OnClick(&host_, point);
}

void HudManager::OnPointerMove(Vertex2 point)
{
    AssertGameThread();
    ++changes_;
    HudElement* const overlay = overlay_;
    HudElement* const main = main_.load();
    if (overlay)
        overlay->OnPointerMove(&host_, point);
    if (main)
        main->OnPointerMove(&host_, point);
}

void HudManager::ScrollUp(std::int32_t value)
{
    ++changes_;
    if (HudElement* main = main_.load())
        main->ScrollUp(value);
}

void HudManager::ScrollDown(std::int32_t value)
{
    ++changes_;
    if (HudElement* main = main_.load())
        main->ScrollDown(value);
}

void HudManager::FocusNext()
{
    AssertGameThread();
    ++changes_;
    if (HudElement* main = main_.load())
        main->FocusNext(&host_, true);
}

void HudManager::FocusPrev()
{
    AssertGameThread();
    ++changes_;
    if (HudElement* main = main_.load())
        main->FocusPrev(&host_, true);
}

void HudManager::TakeFocus()
{
    ++changes_;
    if (HudElement* main = main_.load())
        main->TakeFocus(&host_);
}

void HudManager::DropFocus()
{
    ++changes_;
    if (HudElement* main = main_.load())
        main->DropFocus(&host_);
}

void HudManager::Update()
{
    ++changes_;
    if (HudElement* main = main_.load())
        main->Update(&host_);
}

std::string HudManager::GetScreenName() const
{
    // Loaded once, so that the null test and the call use the same screen even if the game thread
    // changes the slot in between.
    HudElement* const main = main_.load();
    return main ? main->GetName() : std::string();
}

void HudManager::PlaySelectSound()
{
    PlayMenuSound(SelectSound);
}

void HudManager::PlayButtonSound()
{
    PlayMenuSound(ButtonSound);
}

void HudManager::PlayAdjustSound()
{
    PlayMenuSound(AdjustSound);
}

void HudManager::PlayBackSound()
{
    PlayMenuSound(BackSound);
}

void HudManager::PlayMenuSound(SoundIndex index)
{
    if (Sound* sound = sounds_[index])
        host_.PlaySound(*sound, SoundPlayFlags);
}

// Collects frames until more than 1000 ms have passed, then computes averages and starts a new
// window. For 30 frames in 1200 ms with 600 draws counted, the rate is 30 / 1200 * 1000 = 25 and
// callsPerFrame is 600 / 30 = 20.
void HudManager::CountFrame(Renderer& renderer)
{
    const std::int32_t now = host_.App().SystemTime();
    ++framesInWindow_;
    // Subtracted in 64 bits, so that clock values far apart cannot overflow.
    const std::int64_t elapsed = std::int64_t{now} - frameWindowStart_;
    if (elapsed <= 1000)
        return;
    const auto frames = static_cast<float>(framesInWindow_);
    frameRate_ = frames / static_cast<float>(elapsed) * 1000.0f;
    renderer.lastCount = renderer.drawCount;
    renderer.drawCount = 0;
    renderer.sampleTime = now;
    renderer.callsPerFrame = static_cast<float>(renderer.lastCount) / frames;
    framesInWindow_ = 0;
    frameWindowStart_ = now;
}

// The result points to the kept view, so the next call overwrites what an earlier caller received.
View* HudManager::ViewFromCharacter(const CharacterEye* character, Room* room, std::int32_t viewerId)
{
    if (host_.LevelLoading())
        return nullptr;
    if (!view_)
        view_ = std::make_unique<View>();
    const View* main = host_.MainView();
    *view_ = main ? *main : View();

    if (room) {
        view_->room = room;
        view_->SetObject(nullptr);
        // A room without a camera leaves the matrix copied from the main view, or the default one.
        if (const KivCamera* camera = room->GetTemplate().camera.get())
            view_->matrix = camera->GetMatrix();
        return view_.get();
    }
    // Needed even when viewerId names a troop: without a character the troop is not looked up at
    // all.
    if (!character)
        return nullptr;
    std::optional<CharacterEye> viewer;
    if (viewerId != 0)
        viewer = host_.TroopEye(viewerId);
    // When no troop answers to the viewer id, the view falls back to the character itself.
    const CharacterEye& eye = viewer ? *viewer : *character;

    const std::int32_t now = host_.GameTime();
    Matrix34 m = eye.orientation;
    // The turns below must act on the rotation alone; the position is put in once they are done.
    m.SetTranslationColumn({0.0f, 0.0f, 0.0f});
    Vertex3 offset = eye.stanceOffset;
    const float speed = std::sqrt(eye.horizontalVelocity.x * eye.horizontalVelocity.x +
                                  eye.horizontalVelocity.y * eye.horizontalVelocity.y);
    // The phase in double: float milliseconds lose it within hours of play.
    const auto bob = static_cast<float>(std::cos(static_cast<double>(Pi) * 0.0026 * now));
    // The bob grows with speed and vanishes at rest. At 0.2 units per millisecond the eye swings
    // 0.2 * 15 = 3 units up and down, once in about 769 ms (2 / 0.0026).
    offset.z += bob * 15.0f * speed;

    if (eye.condition == ConditionDead) {
        m = TurnedAbout(m, &Matrix34::SetRotationY, DeadRoll);
    } else if (eye.condition == ConditionDying) {
        // The roll grows evenly: 250 ms after the change it is 0.002 * 250 = 0.5 of DeadRoll,
        // about 41 of 82 degrees. The clamp holds it at the full angle after 500 ms and at none if
        // the change lies ahead of the clock.
        const float elapsed = static_cast<float>(std::int64_t{now} - eye.conditionTime);
        m = TurnedAbout(m, &Matrix34::SetRotationY, DeadRoll * std::clamp(RollPerMs * elapsed, 0.0f, 1.0f));
    }
    // From the character's frame (forward -y, up z) to the camera's (forward -z, up y).
    m = TurnedAbout(m, &Matrix34::SetRotationZ, Pi);
    // The order matters, as each turn is about axes already turned. Camera forward (0, 0, -1)
    // becomes (0, 1, 0) through the X turn and (0, -1, 0) through the Z turn, the character's
    // forward; camera up (0, 1, 0) ends as (0, 0, 1).
    m = TurnedAbout(m, &Matrix34::SetRotationX, Pi / 2.0f);
    m.SetTranslationColumn(eye.position + offset);

    view_->matrix = m;
    view_->room = host_.GetRoom(eye.roomIndex);
    view_->SetObject(eye.object);
    return view_.get();
}

View* HudManager::ViewFromPlayer()
{
    // Tested here as well as in ViewFromCharacter, because PlayerEye already looks into the world.
    if (host_.LevelLoading())
        return nullptr;
    const std::optional<CharacterEye> player = host_.PlayerEye();
    return ViewFromCharacter(player ? &*player : nullptr, nullptr, 0);
}
