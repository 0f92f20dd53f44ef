/*
 * Drives the mixer from its own thread without a sound card and captures what it renders. In real
 * time the thread renders a block whenever the clock says one is due; otherwise it sleeps until
 * Render raises wantedBlocks_, and Render waits until that many blocks are done. The mutex guards
 * the counters, the stop flag and the captured samples.
 */
#include "engine/audio/OfflineAudioDevice.h"

#include <chrono>

#include "engine/audio/Mixer.h"

namespace engine::audio {

OfflineAudioDevice::OfflineAudioDevice(Mixer& mixer, bool realTime, std::size_t keepFrames)
    : mixer_(mixer), realTime_(realTime), keepSamples_(keepFrames * static_cast<std::size_t>(mixer.channels())) {
    thread_ = std::thread([this] { Run(); });
}

OfflineAudioDevice::~OfflineAudioDevice() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the thread cannot miss it between testing the flag and going to
        // sleep.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void OfflineAudioDevice::Run() {
    using clock = std::chrono::steady_clock;
    const auto blockTime = std::chrono::duration<double>(static_cast<double>(mixer_.blockFrames()) / mixer_.sampleRate());
    const auto start = clock::now();
    std::vector<float> block(static_cast<std::size_t>(mixer_.blockFrames()) * static_cast<std::size_t>(mixer_.channels()));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (realTime_) {
            // Due times count from the start, so late wake-ups do not add up: at 256 frames and
            // 48000 Hz, the block after three rendered ones is due at 16 ms.
            auto due = start + std::chrono::duration_cast<clock::duration>(blockTime * static_cast<double>(renderedBlocks_));
            wake_.wait_until(lock, due, [&] { return stop_; });
        } else {
            wake_.wait(lock, [&] { return stop_ || renderedBlocks_ < wantedBlocks_; });
        }
        if (stop_) return;
        if (realTime_ && clock::now() < start + std::chrono::duration_cast<clock::duration>(blockTime * static_cast<double>(renderedBlocks_)))
            continue;
        // Mixing runs unlocked, so Captured and framesRendered need not wait for a block.
        lock.unlock();
        mixer_.RenderBlock(block.data());
        lock.lock();
        captured_.insert(captured_.end(), block.begin(), block.end());
        // Drops the oldest samples beyond the limit; a limit of 0 keeps them all.
        if (keepSamples_ && captured_.size() > keepSamples_)
            captured_.erase(captured_.begin(), captured_.begin() + static_cast<std::ptrdiff_t>(captured_.size() - keepSamples_));
        ++renderedBlocks_;
        done_.notify_all();
    }
}

void OfflineAudioDevice::Render(std::size_t frames) {
    if (realTime_) return;
    const auto block = static_cast<std::size_t>(mixer_.blockFrames());
    std::unique_lock lock(mutex_);
    // Rounds up to whole blocks: 300 frames at 256 per block render 2 blocks, 512 frames.
    wantedBlocks_ = renderedBlocks_ + (frames + block - 1) / block;
    wake_.notify_all();
    done_.wait(lock, [&] { return renderedBlocks_ >= wantedBlocks_; });
}

std::vector<float> OfflineAudioDevice::Captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
}

std::uint64_t OfflineAudioDevice::framesRendered() const {
    std::lock_guard lock(mutex_);
    return renderedBlocks_ * static_cast<std::uint64_t>(mixer_.blockFrames());
}

void OfflineAudioDevice::Clear() {
    std::lock_guard lock(mutex_);
    // The block counter stays, so framesRendered keeps counting across a Clear.
    captured_.clear();
}

}  // namespace engine::audio
