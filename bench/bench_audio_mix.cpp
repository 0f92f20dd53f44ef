// The mixer against a bare loop that sums the same samples, in the same run.
//   BM_Mixer32Voices: one second of 48 kHz stereo output from 32 looping 48 kHz stereo voices,
//     through the mixer's blocks (commands, gains, ramps, clipping). Time per iteration is the
//     mixer's CPU time per second of audio.
//   BM_BareSum32Voices: the same 32 voices' samples added into the same blocks, nothing else.
//     The goal: the mixer costs at most twice this.
//   BM_Mixer32Voices44k: as the first with 44.1 kHz clips, so every voice is resampled (for
//     information; the bare loop has no counterpart).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/Mixer.h"

using engine::audio::AudioClip;
using engine::audio::Mixer;
using engine::audio::MixCommand;

namespace {

constexpr int kVoices = 32;
constexpr int kRate = 48000;
constexpr int kBlock = 256;
constexpr int kBlocksPerSecond = (kRate + kBlock - 1) / kBlock;

// 32 stereo clips of a little over a second, each its own tone.
std::vector<std::shared_ptr<AudioClip>> Clips(int rate) {
    std::vector<std::shared_ptr<AudioClip>> clips;
    for (int v = 0; v < kVoices; ++v) {
        const std::size_t frames = static_cast<std::size_t>(rate) + 997 * static_cast<std::size_t>(v);
        std::vector<float> s(frames * 2);
        for (std::size_t f = 0; f < frames; ++f) {
            s[2 * f] = static_cast<float>(0.03 * std::sin(0.01 * (v + 1) * static_cast<double>(f)));
            s[2 * f + 1] = -s[2 * f];
        }
        clips.push_back(AudioClip::Create("v", 2, rate, std::move(s)));
    }
    return clips;
}

void MixSecond(benchmark::State& state, int clipRate) {
    auto clips = Clips(clipRate);
    Mixer mixer(kRate, 2, kBlock);
    for (int v = 0; v < kVoices; ++v) {
        MixCommand c;
        c.play = static_cast<std::uint64_t>(v + 1);
        c.source = 1;
        c.clip = clips[v].get();
        c.volume = 0.9f;
        c.loop = true;
        mixer.Post(c);
    }
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            mixer.RenderBlock(out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocksPerSecond * kBlock);
}

void BM_Mixer32Voices(benchmark::State& state) { MixSecond(state, kRate); }
void BM_Mixer32Voices44k(benchmark::State& state) { MixSecond(state, 44100); }

void BM_BareSum32Voices(benchmark::State& state) {
    auto clips = Clips(kRate);
    std::vector<std::size_t> pos(kVoices, 0);
    std::vector<float> out(2 * kBlock);
    for (auto _ : state) {
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (int v = 0; v < kVoices; ++v) {
                const auto& s = clips[v]->samples();
                std::size_t p = pos[v];
                // Runs up to the clip's end, so the inner loop is a plain vectorisable sum.
                for (std::size_t i = 0; i < out.size();) {
                    const std::size_t n = std::min(out.size() - i, s.size() - p);
                    const float* src = s.data() + p;
                    float* dst = out.data() + i;
                    for (std::size_t k = 0; k < n; ++k) dst[k] += src[k];
                    i += n;
                    p += n;
                    if (p == s.size()) p = 0;
                }
                pos[v] = p;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocksPerSecond * kBlock);
}

}  // namespace

BENCHMARK(BM_Mixer32Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSum32Voices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixer32Voices44k)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
