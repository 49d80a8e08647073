/*
 * Runs the game's sounds on an AudioMixer: a cache of sounds by name, a table of voices and one CD
 * track. StartPlay joins a sound's slot, a voice and a mixer sample, and VoiceEnded gives all
 * three back. UpdateListener keeps the volume and pan of playing voices in step with the listener.
 * Cache, counts and voices are shared under the mixer's lock, which callers of StartPlay,
 * ChooseVoice, VoiceEnded and the Locked methods must already hold. For the CD, a timer raises a
 * flag at the track's end and UpdateCd acts on it.
 */
#include "app/audio/SoundSystem.h"

#include "app/audio/SoundEvents.h"
#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/FloatToInteger.h"
#include "core/KivError.h"
#include "core/KivRand.h"
#include "core/Matrix34.h"
#include "platform/audio/SoundFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t CentrePan = 63;
constexpr std::int32_t PreferenceStartup = 18;

} // namespace

SoundSystem::SoundSystem(SoundHost& host, bool useWaveOut, std::int32_t voiceLimit, SoundSystemOptions options)
    : host_(host), mixer_(std::make_unique<AudioMixer>(std::move(options.timers))),
      voiceLimit_(std::min(voiceLimit, MaxVoices))
{
    mixer_->Start();
    mixer_->SetPreference(PreferenceStartup, 0);
    mixer_->OpenCd(options.cdFolder);
    const AudioMixer::Output kind = options.nullOutput ? AudioMixer::Output::Null : AudioMixer::Output::Device;
    if (useWaveOut)
        mixer_->SetPreference(AudioMixer::PreferenceWaveOut, 1);
    if (!mixer_->OpenOutput(kind)) {
        // The second and last try flips the wave-out preference, whichever way it was set.
        mixer_->SetPreference(AudioMixer::PreferenceWaveOut, mixer_->Preference(AudioMixer::PreferenceWaveOut) ? 0 : 1);
        if (!mixer_->OpenOutput(kind)) {
            // A constructor that throws gets no destructor call, so the mixer is stopped here.
            mixer_->Stop();
            throw KivError("Can't open sound device.");
        }
    }
    master_ = mixer_->MasterVolume();
    // The anchor owns nothing, as its deleter is empty. Events and holds keep weak pointers to it
    // to learn whether the system still exists; locking one does not keep the system alive.
    anchor_ = std::shared_ptr<SoundSystem>(this, [](SoundSystem*) {});
}

SoundSystem::~SoundSystem()
{
    // Dropped first, so that waiting events and holds find the system gone before its sounds are
    // deleted.
    anchor_.reset();
    std::map<std::string, std::unique_ptr<Sound>> sounds;
    {
        std::lock_guard lock(mixer_->Lock());
        // A sound goes only when no voice plays it any more.
        for (std::int32_t i = 0; i < MaxVoices; ++i)
            StopVoiceLocked(i);
        sounds.swap(sounds_);
    }
    sounds.clear();
    // The timer's user pointer is this object, so the timer must not outlive it.
    ReleaseCdTimer();
    mixer_->StopCd();
    mixer_->CloseCd();
    mixer_->Stop();
}

bool SoundSystem::OnGameThread() const
{
    return std::this_thread::get_id() == host_.App().RenderThread();
}

void SoundSystem::Suspend()
{
    std::lock_guard lock(mixer_->Lock());
    if (driverHeld_)
        mixer_->ReleaseOutput();
    // While this is false StartPlay refuses every play, until Resume gets the output back.
    driverHeld_ = false;
}

void SoundSystem::Resume()
{
    std::lock_guard lock(mixer_->Lock());
    // If the output cannot be had the flag stays false, and a later Resume tries again.
    if (!driverHeld_ && mixer_->ReacquireOutput())
        driverHeld_ = true;
}

void SoundSystem::SetMasterVolume(std::int32_t volume)
{
    std::lock_guard lock(mixer_->Lock());
    // At 0 StartPlay refuses new plays, but voices already playing are not stopped.
    master_ = std::clamp(volume, 0, 127);
    mixer_->SetMasterVolume(master_);
}

std::int32_t SoundSystem::GetMasterVolume() const
{
    std::lock_guard lock(mixer_->Lock());
    return master_;
}

void SoundSystem::SetVoiceLimit(std::int32_t limit)
{
    std::lock_guard lock(mixer_->Lock());
    // Only the upper end is bounded: with 0 or less ChooseVoice refuses every play. Lowering the
    // limit stops no voice; those beyond it play on, but UpdateListener passes over them.
    voiceLimit_ = std::min(limit, MaxVoices);
}

std::int32_t SoundSystem::GetVoiceLimit() const
{
    std::lock_guard lock(mixer_->Lock());
    return voiceLimit_;
}

void SoundSystem::SetCdVolume(std::int32_t volume)
{
    if (mixer_->CdOpen())
        mixer_->SetCdVolume(volume);
}

std::int32_t SoundSystem::GetCdVolume() const
{
    return mixer_->CdOpen() ? mixer_->CdVolume() : 0;
}

// ---- voices ----

std::int32_t SoundSystem::VolumeAt(const Vertex3& point, double range) const
{
    const Vertex3 d = point - listener_;
    const double distance = std::sqrt(static_cast<double>(d.LengthSquared()));
    if (distance <= 4.0)
        return 127;
    // A straight fade: with range 40, distance 10 gives 95.25 and so 95, and distance 30 gives
    // 31.75 and so 31. Beyond range the negative value becomes 1, which StartPlay still accepts.
    double v = (1.0 - distance / range) * 127.0;
    if (v < 0.0)
        v = 1.0;
    return std::clamp(SaturatingInteger<std::int32_t>(std::floor(v)), 0, 127);
}

std::int32_t SoundSystem::PanAt(const Vertex3& point) const
{
    const Vertex3 u = (point - listener_).Normalized();
    const double along = static_cast<double>(u.Dot(panAxis_));
    // With a unit axis, along runs from -1 to 1 and the pan from 8 to 119. A point square to the
    // axis has along 0, which gives 63.5 and so 63, the centre.
    return std::clamp(SaturatingInteger<std::int32_t>(std::floor((along + 1.0) * (119.0 - 8.0) * 0.5 + 8.0)), 0, 127);
}

// A busy voice that is chosen is stopped here, so the index returned is free to fill.
std::int32_t SoundSystem::ChooseVoice(std::int32_t volume, std::int32_t flags)
{
    if (voiceLimit_ <= 0)
        return -1;
    for (std::int32_t i = 0; i < voiceLimit_; ++i) {
        if (!voices_[i].sample)
            return i;
    }
    // Every voice plays: the quietest takeable one, ties to the later; when they are all as loud
    // as each other, or the new play is quieter, the one furthest into its sample.
    std::int32_t minimum = 127;
    std::int32_t candidate = -1;
    bool allSame = true;
    // With volumes 50, 90 and 50, all stealable, the candidate moves from voice 0 to voice 2, and
    // a play at 60 with StealIfLouder takes voice 2.
    for (std::int32_t i = 0; i < voiceLimit_; ++i) {
        // Voices started with Keep are left out of both passes; if every voice is kept, no flag
        // gets a new play in.
        if (!voices_[i].stealable)
            continue;
        const std::int32_t v = mixer_->SampleVolume(voices_[i].sample);
        if (i != 0 && v != minimum)
            allSame = false;
        if (v <= minimum) {
            minimum = v;
            candidate = i;
        }
    }
    // A play quieter than the minimum can use this pass only with AlwaysSteal, as StealIfLouder
    // fails below. A voice still at position 0 is not picked, because the comparison is strict.
    if (candidate < 0 || allSame || volume < minimum) {
        candidate = -1;
        std::int32_t furthest = 0;
        for (std::int32_t i = 0; i < voiceLimit_; ++i) {
            if (!voices_[i].stealable)
                continue;
            const std::int32_t position = mixer_->SamplePosition(voices_[i].sample);
            if (position > furthest) {
                furthest = position;
                candidate = i;
            }
        }
    }
    if (flags & SoundFlag::NeverSteal)
        return -1;
    if (candidate >= 0 &&
        (((flags & SoundFlag::StealIfLouder) && volume >= minimum) || (flags & SoundFlag::AlwaysSteal))) {
        StopVoiceLocked(candidate);
        return candidate;
    }
    return -1;
}

std::int32_t SoundSystem::StartPlay(Sound& sound, std::int32_t flags, std::int32_t volume, std::int32_t pan)
{
    // Checked before anything is claimed, so a play that could not be heard never stops another
    // one.
    if (master_ <= 0 || volume <= 0 || !driverHeld_)
        return -1;
    // The slot comes first: taking a busy one also frees that play's voice, which ChooseVoice can
    // then find. A play stopped on the way is not brought back if a later step fails.
    const std::int32_t slot = sound.ChooseSlot(volume, flags);
    if (slot < 0)
        return -1;
    const std::int32_t voice = ChooseVoice(volume, flags);
    if (voice < 0)
        return -1;
    const SampleHandle sample = mixer_->AllocateSample();
    if (!sample)
        return -1;
    mixer_->InitSample(sample);
    if (!mixer_->SetSampleFile(sample, sound.image_)) {
        // Slot and voice are not filled yet, so the sample is all there is to give back.
        mixer_->ReleaseSample(sample);
        return -1;
    }
    sound.slots_[slot] = sample;
    SoundVoice& v = voices_[voice];
    // Clears what the last play left. Kind, position and range are filled in by the calling Sound
    // method, still under the same lock.
    v = SoundVoice();
    v.sample = sample;
    v.stealable = (flags & SoundFlag::Keep) == 0;
    v.autoRelease = (flags & SoundFlag::AutoRelease) != 0;
    // VoiceEnded finds its way back by these three words: the sound, its slot and the voice.
    mixer_->SetSampleUserWord(sample, 0, reinterpret_cast<std::intptr_t>(&sound));
    mixer_->SetSampleUserWord(sample, 1, slot);
    mixer_->SetSampleUserWord(sample, 2, voice);
    mixer_->SetEndCallback(sample, &SoundSystem::OnSampleEnd);
    ++activeVoices_;
    mixer_->SetSampleVolume(sample, volume);
    mixer_->SetSamplePan(sample, pan);
    // The shift turns a KivRand() of 16000 into 1000 Hz above the output rate.
    if (flags & SoundFlag::RandomPitch)
        mixer_->SetSampleRate(sample, AudioMixer::OutputRate + (KivRand() >> 4));
    // A loop count of 0 repeats without end, 1 plays once.
    mixer_->SetSampleLoopCount(sample, (flags & SoundFlag::Loop) ? 0 : 1);
    mixer_->StartSample(sample);
    return voice;
}

void SoundSystem::OnSampleEnd(AudioMixer& mixer, SampleHandle sample)
{
    // Runs with the mixer's lock held, in the mixing pass or in EndSample.
    if (auto* sound = reinterpret_cast<Sound*>(mixer.SampleUserWord(sample, 0)))
        sound->Owner().VoiceEnded(sample);
}

// Every play ends here, by itself or stopped, and exactly once, which keeps activeVoices_ right.
void SoundSystem::VoiceEnded(SampleHandle sample)
{
    auto* sound = reinterpret_cast<Sound*>(mixer_->SampleUserWord(sample, 0));
    const auto slot = static_cast<std::size_t>(mixer_->SampleUserWord(sample, 1));
    const auto voice = static_cast<std::size_t>(mixer_->SampleUserWord(sample, 2));
    --activeVoices_;
    // Slot and voice are cleared only if they still hold this sample, so a newer play in the same
    // place is left alone.
    if (sound && slot < sound->slots_.size() && sound->slots_[slot] == sample)
        sound->slots_[slot] = 0;
    bool autoRelease = false;
    if (voice < voices_.size() && voices_[voice].sample == sample) {
        // Read before the reset on the next line wipes it.
        autoRelease = voices_[voice].autoRelease;
        voices_[voice] = SoundVoice();
    }
    mixer_->ReleaseSample(sample);
    // Lowered directly, as the lock is already held. The sound is not deleted at 0, so the code
    // that stopped it may go on using it.
    if (sound && autoRelease)
        --sound->refCount_;
}

void SoundSystem::StopSampleLocked(SampleHandle sample)
{
    // EndSample would call the callback, and VoiceEnded would then run twice for one play:
    // activeVoices_ would drop by two and the sample be released twice.
    mixer_->SetEndCallback(sample, nullptr);
    mixer_->EndSample(sample);
    VoiceEnded(sample);
}

void SoundSystem::StopVoiceLocked(std::int32_t voice)
{
    if (voice >= 0 && voice < MaxVoices && voices_[voice].sample)
        StopSampleLocked(voices_[voice].sample);
}

bool SoundSystem::StopVoice(std::int32_t voice)
{
    std::lock_guard lock(mixer_->Lock());
    if (voice < 0 || voice >= MaxVoices || !voices_[voice].sample)
        return false;
    StopVoiceLocked(voice);
    return true;
}

bool SoundSystem::StopPlay(SampleHandle play)
{
    std::lock_guard lock(mixer_->Lock());
    for (std::int32_t i = 0; i < MaxVoices; ++i) {
        // A free voice has sample 0, so a play of 0 must not match one.
        if (play != 0 && voices_[i].sample == play) {
            StopVoiceLocked(i);
            return true;
        }
    }
    return false;
}

std::int32_t SoundSystem::StopAll()
{
    std::lock_guard lock(mixer_->Lock());
    // Goes through the whole table, not just to the limit, which may have been lowered while
    // higher voices played.
    for (std::int32_t i = 0; i < MaxVoices; ++i)
        StopVoiceLocked(i);
    // The voice limit, not the number of voices stopped.
    return voiceLimit_;
}

std::int32_t SoundSystem::StopAll(SoundSystem* system)
{
    return system ? system->StopAll() : 0;
}

std::int32_t SoundSystem::StopObjectVoices(std::int32_t objectId)
{
    std::lock_guard lock(mixer_->Lock());
    for (std::int32_t i = 0; i < MaxVoices; ++i) {
        // A voice whose object has left the world was turned into a Fixed one by UpdateListener
        // and is no longer found here.
        if (voices_[i].sample && voices_[i].kind == SoundVoice::Object && voices_[i].objectId == objectId)
            StopVoiceLocked(i);
    }
    return voiceLimit_;
}

std::int32_t SoundSystem::ActiveVoices() const
{
    std::lock_guard lock(mixer_->Lock());
    return activeVoices_;
}

SoundVoice SoundSystem::Voice(std::int32_t index) const
{
    std::lock_guard lock(mixer_->Lock());
    return index >= 0 && index < MaxVoices ? voices_[index] : SoundVoice();
}

void SoundSystem::UpdateListener(const Vertex3& position, const Vertex3& panAxis, std::int32_t roomKey,
                                 std::int32_t timeMs, const Matrix34* transform)
{
    // The objects are looked up first, without the mixer's lock (the world lock comes before it).
    struct Followed {
        SampleHandle sample = 0;
        std::int32_t objectId = 0;
        std::optional<SoundHost::ObjectPlace> place;
    };
    // Indexed like voices_. The sample is kept as well, because the voice may end or be given to
    // another play while the lock is released for the look-ups.
    std::array<Followed, MaxVoices> followed;
    {
        std::lock_guard lock(mixer_->Lock());
        for (std::int32_t i = 0; i < MaxVoices; ++i) {
            if (voices_[i].sample && voices_[i].kind == SoundVoice::Object)
                followed[i] = {voices_[i].sample, voices_[i].objectId, std::nullopt};
        }
    }
    for (std::int32_t i = 0; i < MaxVoices; ++i) {
        if (followed[i].sample)
            followed[i].place = host_.FindObject(followed[i].objectId, timeMs);
    }

    std::lock_guard lock(mixer_->Lock());
    listener_ = position;
    panAxis_ = panAxis;
    for (std::int32_t i = 0; i < voiceLimit_; ++i) {
        SoundVoice& v = voices_[i];
        if (!v.sample)
            continue;
        // The moved position is stored back, so a transform must be passed in one call only; a
        // second call would move fixed points again.
        if (transform)
            v.position = transform->TransformPoint(v.position);
        // The defaults equal what Sound::Play starts with, so a plain voice keeps its volume and
        // pan wherever the listener goes.
        std::int32_t volume = 127;
        std::int32_t pan = CentrePan;
        bool placed = v.kind == SoundVoice::Fixed;
        if (v.kind == SoundVoice::Object) {
            if (followed[i].sample != v.sample) {
                // A play that started since the look-up: it keeps what it was given.
                continue;
            }
            if (!followed[i].place) {
                // The object left the world: the sound stays where it is from now on.
                v.kind = SoundVoice::Fixed;
            } else if (followed[i].place->room == roomKey) {
                v.position = followed[i].place->position;
                placed = true;
            }
        }
        if (placed) {
            // A 0 here only silences the voice; it plays on and is heard again when the listener
            // comes nearer.
            volume = VolumeAt(v.position, v.range);
            pan = v.directional ? PanAt(v.position) : CentrePan;
        }
        mixer_->SetSampleVolume(v.sample, volume);
        mixer_->SetSamplePan(v.sample, pan);
    }
}

// ---- sounds ----

Sound* SoundSystem::GetSound(const std::string& name, std::int32_t slots)
{
    if (name.empty())
        return nullptr;
    {
        std::lock_guard lock(mixer_->Lock());
        // A name whose file could not be read stays in the cache with a null sound, so it is not
        // looked for on disk again. For a cached sound the slots argument has no effect; the first
        // load decided.
        if (const auto found = sounds_.find(name); found != sounds_.end()) {
            if (Sound* sound = found->second.get())
                ++sound->refCount_;
            return found->second.get();
        }
    }
    // Read and measured without the lock; the loading thread asks while the game thread plays.
    std::unique_ptr<Sound> loaded;
    if (std::optional<std::vector<std::uint8_t>> image = ReadSoundFile(name)) {
        loaded.reset(new Sound(*this, std::move(*image), slots));
        // A sample borrowed just to measure the length; if none is to be had, the length stays -1.
        if (const SampleHandle probe = mixer_->AllocateSample()) {
            mixer_->InitSample(probe);
            if (mixer_->SetSampleFile(probe, loaded->image_))
                loaded->lengthMs_ = mixer_->SampleLengthMs(probe);
            mixer_->ReleaseSample(probe);
        }
    }
    std::lock_guard lock(mixer_->Lock());
    // Another thread may have loaded the same name meanwhile. Its entry is kept and counted once
    // more, and this copy is dropped; a newly added sound already starts with a count of 1.
    const auto [entry, added] = sounds_.try_emplace(name, std::move(loaded));
    if (!added && entry->second)
        ++entry->second->refCount_;
    return entry->second.get();
}

Sound* SoundSystem::GetSound(SoundSystem* system, const std::string& name, std::int32_t slots)
{
    return system ? system->GetSound(name, slots) : nullptr;
}

void SoundSystem::PurgeUnused()
{
    // Declared before the lock and so destroyed after it: the sounds are deleted once the lock is
    // released.
    std::vector<std::unique_ptr<Sound>> purged;
    std::lock_guard lock(mixer_->Lock());
    for (auto entry = sounds_.begin(); entry != sounds_.end();) {
        Sound* sound = entry->second.get();
        // Null entries, the names that could not be read, are kept.
        if (sound && sound->refCount_ <= 0) {
            // Its voices would call back into it.
            for (const SampleHandle sample : sound->slots_) {
                if (sample)
                    StopSampleLocked(sample);
            }
            purged.push_back(std::move(entry->second));
            entry = sounds_.erase(entry);
        } else {
            ++entry;
        }
    }
}

// ---- CD ----

void SoundSystem::OnCdTimer(void* user)
{
    // Only raises the flag; the CD calls are left to UpdateCd.
    static_cast<SoundSystem*>(user)->trackEnded_.store(true);
}

void SoundSystem::ReleaseCdTimer()
{
    if (cdTimer_ != NoTimer)
        mixer_->Timers().Release(cdTimer_);
    cdTimer_ = NoTimer;
}

// Needs a registered timer. The period is 64-bit because a 32-bit count of microseconds would
// overflow after about 35 minutes.
void SoundSystem::StartCdTimer(std::int64_t periodUs)
{
    TimerService& timers = mixer_->Timers();
    timers.SetPeriod(cdTimer_, periodUs);
    timers.SetUser(cdTimer_, this);
    timers.Start(cdTimer_);
}

void SoundSystem::PlayCdTrack(std::int32_t track, std::int32_t offsetMs)
{
    if (!OnGameThread()) {
        AppContext& app = host_.App();
        app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<PlayCdTrackEvent>(*this, track, offsetMs));
        return;
    }
    if (!mixer_->CdOpen()) {
        trackEnded_ = false;
        return;
    }
    // StopCd sets currentTrack_ to 0, so the new numbers are stored after it.
    StopCd();
    // Set as well, or UpdateCd would change to an older request when this track ends.
    requestedTrack_ = track;
    currentTrack_ = track;
    // Track 0 just stops the CD.
    if (track == 0)
        return;
    const std::optional<VirtualCd::TrackSpan> span = mixer_->CdTrackInfo(track);
    trackStartMs_ = span ? span->startMs : 0;
    trackEndMs_ = span ? span->endMs : 0;
    // For a track from 60000 to 180000 ms, an offset of 30000 starts at 90000 and sets the timer
    // to 90 seconds. An offset of 130000 is longer than the track and becomes 0, as does a
    // negative one.
    std::int64_t offset = std::max(offsetMs, 0);
    if (std::int64_t{trackEndMs_} - trackStartMs_ < offset)
        offset = 0;
    if (cdTimer_ == NoTimer)
        cdTimer_ = mixer_->Timers().Register(&SoundSystem::OnCdTimer);
    // If the track is unknown or does not play, no timer starts, so the flag stays down and
    // UpdateCd will not retry.
    const bool played = span && mixer_->PlayCd(static_cast<std::int32_t>(trackStartMs_ + offset), trackEndMs_);
    if (cdTimer_ != NoTimer && played)
        StartCdTimer((std::int64_t{trackEndMs_} - trackStartMs_ - offset) * 1000);
    trackEnded_ = false;
}

void SoundSystem::RequestCdTrack(std::int32_t track)
{
    // Interrupts nothing: UpdateCd changes over when the current track has ended.
    requestedTrack_ = track;
}

std::int32_t SoundSystem::StopCd()
{
    std::int32_t position = 0;
    if (mixer_->CdOpen() && currentTrack_ != 0) {
        // Milliseconds into the track, read before the stop, in the form PlayCdTrack takes as its
        // offset.
        position = mixer_->CdPosition() - trackStartMs_;
        mixer_->StopCd();
    }
    ReleaseCdTimer();
    currentTrack_ = 0;
    trackEnded_ = false;
    return position;
}

std::int32_t SoundSystem::GetCdTrack() const
{
    return currentTrack_.load();
}

void SoundSystem::UpdateCd()
{
    // Meant to be called again and again; it does nothing until the timer has raised the flag.
    if ((currentTrack_ == 0 && requestedTrack_ == 0) || !trackEnded_.load())
        return;
    if (requestedTrack_ != currentTrack_) {
        PlayCdTrack(requestedTrack_, 0);
        return;
    }
    // With no other request the same track repeats, from its very start even if the first play had
    // an offset.
    if (cdTimer_ == NoTimer)
        cdTimer_ = mixer_->Timers().Register(&SoundSystem::OnCdTimer);
    const bool played = mixer_->PlayCd(trackStartMs_, trackEndMs_);
    if (cdTimer_ != NoTimer && played)
        StartCdTimer((std::int64_t{trackEndMs_} - trackStartMs_) * 1000);
    else
        ReleaseCdTimer();
    trackEnded_ = false;
}

// ---- the CD folder ----

std::string CdFolder(const std::string& installDir)
{
    // The environment variable comes before the install folder; set but empty, it counts as not
    // set.
    if (const char* folder = std::getenv("KIV_CD_DIR"); folder && *folder)
        return folder;
    return installDir.empty() ? std::string("cdaudio") : installDir + "/cdaudio";
}
