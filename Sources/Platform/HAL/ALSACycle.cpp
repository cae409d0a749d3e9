/*
 * Runs one device's real-time cycle: a period of input is read, each started client is called with
 * that input and its own zeroed output buffer, the clients' outputs are summed into a mix, and the
 * mix is written. An xrun on either stream is counted and both streams are restarted. A stream
 * that reports itself gone ends the cycle with Result::gone. After each completed cycle, pace()
 * checks how quickly the transfers returned. Once a device looks clockless, pace() sleeps on the
 * monotonic clock until the end of the next period.
 */
#include "Platform/HAL/ALSACycle.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace zevro::platform::hal {

ALSACycle::ALSACycle(ObjectID device, ALSAStream& input, ALSAStream& output)
    : device_(device), input_(input), output_(output) {
    // The output stream sets the cycle's period and rate when it is open, otherwise the input
    // does; e.g. output at 256 frames and 48000 Hz gives frames_ 256 and rate_ 48000.
    const ALSAStream& timing = output_.isOpen() ? output_ : input_;
    frames_ = timing.setup().periodFrames;
    rate_ = timing.setup().rate;
    auto layout = [&](const ALSAStream& stream, std::vector<float>& storage, IOBufferList& list) {
        list.count = 0;
        if (!stream.isOpen()) return;
        // Interleaved storage of channels × frames, e.g. 2 × 256 = 512 floats. A closed stream
        // leaves the list's count at 0, so clients see no buffers for that direction.
        storage.assign(static_cast<std::size_t>(stream.setup().channels) * frames_, 0.0f);
        list.buffers[list.count++] = IOBuffer{stream.setup().channels, storage.data()};
    };
    layout(input_, in_, inputList_);
    layout(output_, clientOut_, outputList_);
    // The mix has the same length as the client output buffer, so the sum in run lines up sample
    // for sample.
    mix_.assign(clientOut_.size(), 0.0f);
}

ALSACycle::Result ALSACycle::start() noexcept {
    // Input is started before output; if either open stream fails to start, the whole cycle
    // reports gone.
    for (ALSAStream* stream : {&input_, &output_}) {
        if (stream->isOpen() && stream->start() != ALSAStream::Transfer::done) return Result::gone;
    }
    return Result::done;
}

ALSACycle::Result ALSACycle::restart() noexcept {
    // Counted before the restart is tried, so an xrun whose restart fails is still counted.
    xruns_.fetch_add(1);
    return start() == Result::done ? Result::recovered : Result::gone;
}

ALSACycle::Result ALSACycle::run(ALSAClients& clients) noexcept {
    if (input_.isOpen()) {
        const auto transfer = input_.read(in_.data());
        if (transfer == ALSAStream::Transfer::xrun) return restart();
        if (transfer == ALSAStream::Transfer::gone) return Result::gone;
    }
    // Clients' outputs are added into mix_, so it must start each cycle at zero.
    std::fill(mix_.begin(), mix_.end(), 0.0f);
    IOCycle cycle;
    cycle.device = device_;
    cycle.sampleTime = static_cast<double>(sampleTime_);
    cycle.sampleRate = rate_;
    cycle.frames = frames_;
    cycle.input = &inputList_;
    cycle.output = &outputList_;
    {
        // The lock is held across every client call, so a control thread that takes it knows no
        // call is in progress.
        std::lock_guard guard(clients.mutex);
        for (const ALSAClient& client : clients.list) {
            if (!client.started) continue;
            // Each client starts from silence, so one client's output is never counted twice in
            // the sum.
            std::fill(clientOut_.begin(), clientOut_.end(), 0.0f);
            client.client.proc(client.client.context.get(), cycle);
            for (std::size_t i = 0; i < mix_.size(); ++i) mix_[i] += clientOut_[i];
        }
    }
    if (output_.isOpen()) {
        const auto transfer = output_.write(mix_.data());
        if (transfer == ALSAStream::Transfer::xrun) return restart();
        if (transfer == ALSAStream::Transfer::gone) return Result::gone;
    }
    // Only a completed cycle advances the sample time; a cycle that hit an xrun returns earlier
    // and leaves it unchanged.
    sampleTime_ += frames_;
    pace();
    return Result::done;
}

namespace {

double monotonicNow() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

void ALSACycle::pace() noexcept {
    // Avoids dividing by zero when the streams report no rate or no period.
    if (rate_ <= 0 || frames_ == 0) return;
    const double period = static_cast<double>(frames_) / rate_;
    const double now = monotonicNow();
    if (!paced_.load(std::memory_order_relaxed)) {
        // A device with a clock makes each cycle wait for most of a period.
        const bool quick = lastCycleEnd_ >= 0 && now - lastCycleEnd_ < period * 0.25;
        quickCycles_ = quick ? quickCycles_ + 1 : 0;
        lastCycleEnd_ = now;
        // Eight quick cycles in a row are needed, and any slower one resets the count; once paced_
        // is set, nothing here clears it.
        if (quickCycles_ < kQuickCyclesForClockless) return;
        paced_.store(true, std::memory_order_relaxed);
        // The timer schedule starts from the moment the device was judged clockless.
        nextCycleEnd_ = now;
    }
    nextCycleEnd_ += period;
    // Fallen far behind (the thread was held up): start the schedule afresh.
    if (now > nextCycleEnd_ + 4 * period) nextCycleEnd_ = now;
    timespec until{};
    until.tv_sec = static_cast<time_t>(std::floor(nextCycleEnd_));
    until.tv_nsec = static_cast<long>((nextCycleEnd_ - std::floor(nextCycleEnd_)) * 1e9);
    // The deadline is absolute, so when a signal interrupts the sleep, sleeping again to the same
    // deadline does not stretch the period.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace zevro::platform::hal
