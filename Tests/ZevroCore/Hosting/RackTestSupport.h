/*
 * Helpers shared by the rack tests. They build probe specs with a subtype per test, inserts that
 * point at a probe component, gain states stored as binary property lists, and an interleaved ramp
 * signal with exact per-channel checks. A last helper runs work on another thread and rethrows
 * what it threw on the calling one.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Foundation/FourCharCode.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"

namespace zevro::testing_support {

/// A probe spec with a subtype of its own, so components of one test never meet.
inline platform::ProbeUnitSpec probeSpec(const std::string& subtype,
                                         platform::ProbeOutput output = platform::ProbeOutput::passThrough) {
    platform::ProbeUnitSpec spec;
    spec.name = "Probe " + subtype;
    // The subtype string becomes a FourCC, so callers pass four characters such as "str1".
    spec.subtype = platform::fourCC(subtype);
    spec.output = output;
    return spec;
}

inline AudioUnitInsert insertFor(const platform::ProbeComponent& component, const std::string& id,
                                 bool bypassed = false) {
    const platform::ProbeUnitSpec& spec = component.spec();
    // Copies name, type, subtype and manufacturer from the component's spec so the insert names
    // that component; the state starts empty.
    return AudioUnitInsert{id, spec.name, spec.type, spec.subtype, spec.manufacturer, bypassed, std::nullopt};
}

inline platform::Bytes gainState(double gain) {
    // The state is a binary property list whose only key is "gain".
    return platform::PropertyList::writeBinary(platform::PropertyDictionary{{"gain", gain}});
}

/// Interleaved test signal: sample (f, c) = (c + 1) + f / 1000.
inline std::vector<float> ramp(std::int64_t frames, std::int64_t channels) {
    // For 3 frames and 2 channels this gives 1.000, 2.000, 1.001, 2.001, 1.002, 2.002.
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (std::int64_t c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(f * channels + c)] =
                static_cast<float>(c + 1) + static_cast<float>(f) / 1000.0f;
        }
    }
    return samples;
}

inline bool channelIsSilent(const std::vector<float>& samples, std::int64_t channels, std::int64_t channel) {
    // Walks one channel of the interleaved data by stepping channels samples at a time; an empty
    // vector counts as silent.
    for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size(); i += static_cast<std::size_t>(channels)) {
        if (samples[i] != 0.0f) return false;
    }
    return true;
}

inline bool channelEquals(const std::vector<float>& actual, const std::vector<float>& expected, std::int64_t channels,
                          std::int64_t channel, float factor = 1.0f) {
    for (std::size_t i = static_cast<std::size_t>(channel); i < actual.size(); i += static_cast<std::size_t>(channels)) {
        // Uses exact float equality, so expected values must be reproducible exactly, as with
        // scaling by a power of two.
        if (actual[i] != expected[i] * factor) return false;
    }
    return true;
}

/// Runs `work` on a thread other than the main thread (the asynchronous
/// instantiation road is refused there) and rethrows what it threw.
inline void offMainThread(const std::function<void()>& work) {
    std::exception_ptr failure;
    // The thread is joined before returning, so the references to work and failure stay valid for
    // its whole run.
    std::thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    // An exception from work resurfaces on the caller's thread, where gtest can report it.
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zevro::testing_support
