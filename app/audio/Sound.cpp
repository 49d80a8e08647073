/*
 * Starts and stops the plays of one loaded sound through its SoundSystem. Off the game thread a
 * play method posts an event that calls the same method again later; on it, the method works out
 * volume and pan, lets StartPlay claim a slot and a voice, and then notes in the voice how
 * UpdateListener is to treat it. Slots are emptied by SoundSystem::VoiceEnded, whether a play ends
 * by itself or is stopped.
 */
#include "app/audio/Sound.h"

#include "app/audio/SoundEvents.h"
#include "app/audio/SoundSystem.h"
#include "core/AppContext.h"
#include "core/EventQueue.h"

#include <algorithm>
#include <mutex>

// At least one slot is made, so ChooseSlot can read slots_[0] without a check.
Sound::Sound(SoundSystem& owner, std::vector<std::uint8_t> image, std::int32_t slots)
    : owner_(owner), image_(std::move(image)), slots_(static_cast<std::size_t>(std::max(slots, 1)), 0)
{
}

Sound::~Sound() = default;

void Sound::AddRef()
{
    std::lock_guard lock(owner_.Mixer().Lock());
    ++refCount_;
}

// Reaching 0 frees nothing here: the sound stays in the cache, and can be handed out again, until
// PurgeUnused runs.
void Sound::Release()
{
    std::lock_guard lock(owner_.Mixer().Lock());
    --refCount_;
}

std::int32_t Sound::RefCount() const
{
    std::lock_guard lock(owner_.Mixer().Lock());
    return refCount_;
}

std::int32_t Sound::Play(std::int32_t flags)
{
    if (!owner_.OnGameThread()) {
        SoundHost& host = owner_.Host();
        host.App().GameTimeQueue().Post(host.GameTime(), std::make_unique<SoundPlayEvent>(*this, flags));
        return 0;
    }
    // Held until the voice's fields are set: a sample ending in between would reset the voice, and
    // they would land in a free one.
    std::lock_guard lock(owner_.Mixer().Lock());
    const std::int32_t voice = owner_.StartPlay(*this, flags, 127, 63);
    if (voice >= 0) {
        SoundVoice& v = owner_.voices_[voice];
        v.kind = SoundVoice::Plain;
        v.directional = false;
    }
    return voice;
}

std::int32_t Sound::PlayAt(const Vertex3& point, std::int32_t flags, double range)
{
    if (!owner_.OnGameThread()) {
        SoundHost& host = owner_.Host();
        host.App().GameTimeQueue().Post(
            host.GameTime(), std::make_unique<SoundPlayAtEvent>(*this, point, flags, static_cast<float>(range)));
        return 0;
    }
    std::lock_guard lock(owner_.Mixer().Lock());
    const bool directional = (flags & SoundFlag::Directional) != 0;
    // Volume and pan are measured from the listener that UpdateListener stored last.
    const std::int32_t volume = owner_.VolumeAt(point, range);
    const std::int32_t pan = directional ? owner_.PanAt(point) : 63;
    const std::int32_t voice = owner_.StartPlay(*this, flags, volume, pan);
    if (voice >= 0) {
        SoundVoice& v = owner_.voices_[voice];
        v.kind = SoundVoice::Fixed;
        v.position = point;
        v.directional = directional;
        v.range = range;
    }
    return voice;
}

std::int32_t Sound::PlayAtObject(std::int32_t objectId, std::int32_t timeMs, std::int32_t flags, double range)
{
    SoundHost& host = owner_.Host();
    // The player and the sight list are the game thread's: a play from elsewhere is checked when
    // its event runs.
    if (!owner_.OnGameThread()) {
        host.App().GameTimeQueue().Post(
            host.GameTime(),
            std::make_unique<SoundPlayAtObjectEvent>(*this, objectId, flags, timeMs, static_cast<float>(range)));
        return 0;
    }
    if (!host.HasPlayer())
        return -1;
    // Looked up before the mixer's lock is taken, since the host may take the world lock here.
    const std::optional<SoundHost::ObjectPlace> place = host.FindObject(objectId, timeMs);
    if (!place || (place->room != host.ListenerRoom() && !host.PlayerSees(objectId)))
        return -1;
    std::lock_guard lock(owner_.Mixer().Lock());
    const bool directional = (flags & SoundFlag::Directional) != 0;
    const std::int32_t volume = owner_.VolumeAt(place->position, range);
    const std::int32_t pan = directional ? owner_.PanAt(place->position) : 63;
    const std::int32_t voice = owner_.StartPlay(*this, flags, volume, pan);
    if (voice >= 0) {
        SoundVoice& v = owner_.voices_[voice];
        v.kind = SoundVoice::Object;
        v.position = place->position;
        // UpdateListener follows the object by this id, and StopObjectVoices finds its voices by
        // it.
        v.objectId = objectId;
        v.directional = directional;
        v.range = range;
    }
    return voice;
}

std::int32_t Sound::StopAll()
{
    std::lock_guard lock(owner_.Mixer().Lock());
    // Stopping a sample zeroes its slot but leaves the vector's size alone, so the loop stays
    // valid.
    for (const SampleHandle sample : slots_) {
        if (sample)
            owner_.StopSampleLocked(sample);
    }
    return SlotCount();
}

std::int32_t Sound::StopAll(Sound* sound)
{
    return sound ? sound->StopAll() : 0;
}

// The lowest free slot wins whatever the flags. Otherwise, with slots at volumes 90 and 40, a play
// at 60 with StealIfLouder stops slot 1 and returns 1; at 30 it gets -1 unless AlwaysSteal is set.
std::int32_t Sound::ChooseSlot(std::int32_t volume, std::int32_t flags)
{
    AudioMixer& mixer = owner_.Mixer();
    const auto count = static_cast<std::int32_t>(slots_.size());
    for (std::int32_t i = 0; i < count; ++i) {
        if (!slots_[i])
            return i;
    }
    // Every slot plays: the quietest, ties to the earlier; when all are as loud as each other and
    // the new play is not quieter, the one furthest into its sample.
    std::int32_t minimum = mixer.SampleVolume(slots_[0]);
    std::int32_t candidate = 0;
    bool allSame = true;
    for (std::int32_t i = 1; i < count; ++i) {
        const std::int32_t v = mixer.SampleVolume(slots_[i]);
        if (v != minimum)
            allSame = false;
        if (v < minimum) {
            minimum = v;
            candidate = i;
        }
    }
    // With two slots at volume 80 and positions 1000 and 5000, a play at 80 picks slot 1. A play
    // at 70 leaves the candidate at slot 0, which only AlwaysSteal may then take.
    if (allSame && volume >= minimum) {
        std::int32_t furthest = mixer.SamplePosition(slots_[0]);
        candidate = 0;
        for (std::int32_t i = 1; i < count; ++i) {
            const std::int32_t position = mixer.SamplePosition(slots_[i]);
            if (position > furthest) {
                furthest = position;
                candidate = i;
            }
        }
    }
    // Checked first, so it overrides both stealing flags.
    if (flags & SoundFlag::NeverSteal)
        return -1;
    if (((flags & SoundFlag::StealIfLouder) && volume >= minimum) || (flags & SoundFlag::AlwaysSteal)) {
        owner_.StopSampleLocked(slots_[candidate]);
        return candidate;
    }
    return -1;
}
