/*
 * Renders voices block by block on the device thread, steered by commands from a queue, and sends
 * the ids of finished playbacks back through a second queue. RenderBlock applies the commands,
 * adds each playing voice into a stereo accumulator, then clips the sum to the output. A voice
 * goes from Free to Playing to Ending, and back to Free only after its id fits in the ended queue.
 * A Play that finds no voice is held, and later commands wait behind it.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioClip.h"

namespace engine::audio {

namespace {

// One whole clip frame in 32.32 fixed point: the upper 32 bits of a position are the frame index,
// the lower 32 the fraction used to interpolate.
constexpr std::uint64_t kOne = std::uint64_t{1} << 32;
constexpr std::uint64_t kFracMask = kOne - 1;
constexpr float kFracScale = 1.0f / 4294967296.0f;
// Positions are 32.32 fixed point, so a clip must stay below 2^31 frames (over 12 hours at 48 kHz).
constexpr std::uint64_t kMaxFrames = (std::uint64_t{1} << 31) - 1;

// A product of 100 is held at 64; NaN, infinity and anything at or below 0 give 0, so one bad
// volume cannot spoil the whole sum.
float Gain(float volume, float scale) {
    float g = volume * scale;
    if (!std::isfinite(g) || g <= 0.0f) return 0.0f;
    return std::min(g, Mixer::kMaxGain);
}

// Adds `run` output frames of one voice into a stereo accumulator. Unit: the clip is at the
// device rate and the position on a whole frame, so no interpolation is needed. Ramp: the gain
// moves by `dg` per frame (a volume change spread over the block, so it does not click).
template <int Ch, bool Unit, bool Ramp>
void Kernel(float* acc, const float* d, std::uint64_t pos, std::uint64_t step, int run, float g, float dg) {
    if constexpr (Unit) {
        const float* s = d + (pos >> 32) * Ch;
        for (int j = 0; j < run; ++j) {
            const float gj = Ramp ? g + dg * static_cast<float>(j) : g;
            acc[2 * j] += s[j * Ch] * gj;
            // With one channel, Ch - 1 is 0, so a mono sample goes to both sides.
            acc[2 * j + 1] += s[j * Ch + Ch - 1] * gj;
        }
    } else {
        for (int j = 0; j < run; ++j) {
            const float gj = Ramp ? g + dg * static_cast<float>(j) : g;
            const std::uint64_t p = pos + static_cast<std::uint64_t>(j) * step;
            // Reads this frame and the one after it, so the caller must end the run before the
            // clip's last frame.
            const float* s = d + (p >> 32) * Ch;
            const float f = static_cast<float>(p & kFracMask) * kFracScale;
            const float l = s[0] + (s[Ch] - s[0]) * f;
            const float r = s[Ch - 1] + (s[2 * Ch - 1] - s[Ch - 1]) * f;
            acc[2 * j] += l * gj;
            acc[2 * j + 1] += r * gj;
        }
    }
}

template <int Ch>
void RunKernel(float* acc, const float* d, std::uint64_t pos, std::uint64_t step, int run, float g, float dg) {
    // An equal rate is not enough: a position with a fraction still has to be interpolated.
    // Choosing here, once per run, keeps these tests out of the sample loops.
    const bool unit = step == kOne && (pos & kFracMask) == 0;
    if (dg == 0.0f) {
        if (unit) Kernel<Ch, true, false>(acc, d, pos, step, run, g, dg);
        else Kernel<Ch, false, false>(acc, d, pos, step, run, g, dg);
    } else {
        if (unit) Kernel<Ch, true, true>(acc, d, pos, step, run, g, dg);
        else Kernel<Ch, false, true>(acc, d, pos, step, run, g, dg);
    }
}

}  // namespace

Mixer::Mixer(int sampleRate, int channels, int blockFrames)
    : sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      channels_(channels == 1 ? 1 : 2),
      blockFrames_(blockFrames > 0 ? blockFrames : kDefaultBlockFrames),
      commands_(4096),
      ended_(2 * kMaxVoices),
      voices_(kMaxVoices),
      accum_(2 * static_cast<std::size_t>(blockFrames_)) {
    free_.reserve(kMaxVoices);
    // Filled from high to low because slots are taken from the back, so voice 0 is used first.
    for (int i = kMaxVoices - 1; i >= 0; --i) free_.push_back(i);
}

bool Mixer::Post(const MixCommand& command) { return commands_.Push(command); }

bool Mixer::TakeEnded(std::uint64_t& play) { return ended_.Pop(play); }

int Mixer::ActiveVoices() const {
    return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.state == State::Playing; }));
}

void Mixer::End(Voice& v) {
    // Keeps ending_ equal to the number of voices in Ending, even when a stop hits a voice that is
    // free or already ending.
    if (v.state != State::Playing) return;
    v.state = State::Ending;
    ++ending_;
}

// A voice's slot is free again only once the main thread can hear of its end, because the main
// thread keeps the clip alive until then.
void Mixer::ReportEnded() {
    if (!ending_) return;
    for (int i = 0; i < kMaxVoices && ending_; ++i) {
        Voice& v = voices_[i];
        if (v.state != State::Ending) continue;
        // With the queue full, the remaining voices stay in Ending, silent, and are tried again at
        // the next call.
        if (!ended_.Push(v.play)) return;
        v = Voice{};
        free_.push_back(i);
        --ending_;
    }
}

bool Mixer::Start(const MixCommand& c) {
    if (free_.empty()) {
        Voice* oldest = nullptr;
        for (Voice& v : voices_)
            if (v.state == State::Playing && (!oldest || v.order < oldest->order)) oldest = &v;
        // Ending the oldest voice frees its slot only if its id can be reported. When the ended
        // queue is full, Start returns false and RenderBlock holds the command.
        if (oldest) End(*oldest);
        ReportEnded();
        if (free_.empty()) return false;
    }
    Voice& v = voices_[free_.back()];
    free_.pop_back();
    v = Voice{};
    v.data = c.clip->samples().data();
    v.frames = std::min<std::uint64_t>(c.clip->frames(), kMaxFrames);
    v.channels = c.clip->channels() == 1 ? 1 : 2;
    // A 24000 Hz clip on a 48000 Hz device gets 0.5 * 2^32, half a clip frame per output frame.
    v.step = static_cast<std::uint64_t>(std::llround(static_cast<double>(c.clip->sampleRate()) / sampleRate_ * kOne));
    // A step of 0 would never advance, and MixVoice divides by it.
    if (v.step == 0) v.step = 1;
    v.play = c.play;
    v.order = nextOrder_++;
    v.source = c.source;
    v.scale = c.scale;
    // Gain and target start equal, so a new voice begins at its volume without a ramp.
    v.gain = v.target = Gain(c.volume, c.scale);
    v.loop = c.loop;
    v.state = State::Playing;
    return true;
}

bool Mixer::Apply(const MixCommand& c) {
    switch (c.kind) {
        case MixCommand::Kind::Play:
            if (!c.clip) {
                return ended_.Push(c.play);  // nothing to play: it has ended at once
            }
            return Start(c);
        case MixCommand::Kind::StopSource:
            for (Voice& v : voices_)
                if (v.source == c.source) End(v);
            break;
        case MixCommand::Kind::StopPlay:
            for (Voice& v : voices_)
                if (v.play == c.play) End(v);
            break;
        case MixCommand::Kind::SetVolume:
            for (Voice& v : voices_)
                if (v.state == State::Playing && v.source == c.source) v.target = Gain(c.volume, v.scale);
            break;
        case MixCommand::Kind::SetLoop:
            for (Voice& v : voices_)
                if (v.play == c.play) v.loop = c.loop;
            break;
    }
    return true;
}

void Mixer::MixVoice(Voice& v) {
    const int n = blockFrames_;
    const float g0 = v.gain;
    // Going from gain 1.0 to 0.5 over 256 frames gives -0.001953125 per frame. g0 keeps the old
    // gain for this block, so v.gain can move to the target right away.
    const float dg = (v.target - v.gain) / static_cast<float>(n);
    v.gain = v.target;
    const std::uint64_t frames = v.frames;
    const std::uint64_t end = frames << 32;
    float* acc = accum_.data();
    int done = 0;
    while (done < n) {
        if (frames == 0) {
            End(v);
            return;
        }
        if (v.pos >= end) {
            if (!v.loop) {
                End(v);
                return;
            }
            // The remainder keeps the fraction, so the loop stays in time: in a 4-frame clip,
            // position 4.5 goes on at 0.5. It also copes with a step longer than the clip.
            v.pos %= end;
        }
        const std::uint64_t idx = v.pos >> 32;
        const float g = g0 + dg * static_cast<float>(done);
        if (idx + 1 < frames) {
            // Every frame of this run reads frames idx and idx + 1 inside the clip.
            const std::uint64_t last = (frames - 1) << 32;
            // Counts the output frames whose position lies before the last clip frame. With 10
            // clip frames, position 0 and step 2.0 it gives 5: positions 0, 2, 4, 6 and 8. The
            // test above guarantees v.pos < last, so the subtraction cannot wrap.
            const std::uint64_t fit = (last - v.pos - 1) / v.step + 1;
            const int run = static_cast<int>(std::min<std::uint64_t>(fit, static_cast<std::uint64_t>(n - done)));
            if (v.channels == 1) RunKernel<1>(acc + 2 * done, v.data, v.pos, v.step, run, g, dg);
            else RunKernel<2>(acc + 2 * done, v.data, v.pos, v.step, run, g, dg);
            v.pos += static_cast<std::uint64_t>(run) * v.step;
            done += run;
        } else {
            // The last frame: it leads into the first one when looping, else it holds.
            const int ch = v.channels;
            const float* s0 = v.data + idx * ch;
            const float* s1 = v.loop ? v.data : s0;
            const float f = static_cast<float>(v.pos & kFracMask) * kFracScale;
            acc[2 * done] += (s0[0] + (s1[0] - s0[0]) * f) * g;
            acc[2 * done + 1] += (s0[ch - 1] + (s1[ch - 1] - s0[ch - 1]) * f) * g;
            v.pos += v.step;
            ++done;
        }
    }
    // Ends the voice now, so its id goes out after this block and not one block later.
    if (v.pos >= end && !v.loop) End(v);  // ended exactly at the block's end
}

void Mixer::RenderBlock(float* out) {
    ReportEnded();
    // The held Play goes before the queue, and the queue is not read while it is held; otherwise a
    // stop for that playback could be applied before it had started.
    if (held_ && Apply(*held_)) held_.reset();
    MixCommand c;
    while (!held_ && commands_.Pop(c))
        if (!Apply(c)) held_ = c;

    std::fill(accum_.begin(), accum_.end(), 0.0f);
    for (Voice& v : voices_)
        if (v.state == State::Playing) MixVoice(v);
    ReportEnded();

    const int n = blockFrames_;
    const float* a = accum_.data();
    if (channels_ == 2) {
        for (int i = 0; i < 2 * n; ++i) out[i] = std::clamp(a[i], -1.0f, 1.0f);
    } else {
        // Mono output is the average of both sides: 0.6 and 0.2 give 0.4.
        for (int i = 0; i < n; ++i) out[i] = std::clamp((a[2 * i] + a[2 * i + 1]) * 0.5f, -1.0f, 1.0f);
    }
    blocks_.fetch_add(1, std::memory_order_release);
}

}  // namespace engine::audio
