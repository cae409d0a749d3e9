/*
 * Builds the simulated studio from one helper that sets a baseline device: USB, 48 kHz, a
 * 512-frame buffer and a single fixed internal clock. Each device then overrides what sets it
 * apart. The three loopbacks take ids 40 to 42 and the hardware interfaces take 50 to 52. The
 * default output and input are picked by id.
 */
#include "Platform/HAL/DefaultStudio.h"

#include <string>
#include <utility>
#include <vector>

namespace zevro::platform::hal {
namespace {

// Each entry has equal bounds, so it is a single discrete rate; the headphones use {44100, 48000}
// as a continuous range instead.
const std::vector<ValueRange> kStandardRates{{44100, 44100}, {48000, 48000}, {88200, 88200},
                                             {96000, 96000}, {176400, 176400}, {192000, 192000}};

// Four bytes per packet and frame with one frame per packet fits one 32-bit float channel per
// buffer; only rate and channel count vary.
StreamFormat float32Planar(double rate, std::uint32_t channels) {
    // Linear PCM, 32-bit float, packed, non-interleaved.
    return StreamFormat{rate, fourCC("lpcm"), 0x1 | 0x8 | 0x20, 4, 1, 4, channels, 32, 0};
}

/// An interface at 48 kHz with a 512-frame buffer on its internal clock.
SimulatedDevice interface(ObjectID id, std::string uid, std::string name, std::vector<std::uint32_t> inputs,
                          std::vector<std::uint32_t> outputs, ValueRange bufferRange) {
    SimulatedDevice device;
    device.id = id;
    device.uid = std::move(uid);
    device.name = std::move(name);
    device.transportType = transport::kUSB;
    device.inputStreams = std::move(inputs);
    device.outputStreams = std::move(outputs);
    device.nominalSampleRate = 48000;
    device.bufferFrameSize = 512;
    device.bufferFrameSizeRange = bufferRange;
    device.clockSources = {{1, "Internal"}};
    device.clockSource = {1};
    device.clockSourceSettable = false;
    return device;
}

/// A loopback of the companion driver: as wide in as out, no latency, all
/// standard rates.
SimulatedDevice loopback(ObjectID id, std::uint32_t channels) {
    const std::string count = std::to_string(channels);
    // Input and output are each one stream of the same width: 16 channels gives {16} in and {16}
    // out, and the buffer range runs from 15 to 4096 frames.
    auto device = interface(id, "FENTO" + count + "ch_UID", "FENTO " + count, {channels}, {channels}, ValueRange{15, 4096});
    device.transportType = transport::kVirtual;
    device.availableSampleRates = kStandardRates;
    // No latency or safety offset, which makes the loopbacks report zero added delay.
    device.inputLatency = device.outputLatency = 0;
    device.inputSafetyOffset = device.outputSafetyOffset = 0;
    device.outputMute = MuteControl::main;
    return device;
}

}  // namespace

SimulatedStudio defaultStudio() {
    SimulatedStudio studio;
    studio.devices.push_back(loopback(40, 2));
    studio.devices.push_back(loopback(41, 16));
    studio.devices.push_back(loopback(42, 32));

    // Two output streams of 8 and 4 channels total 12; the input is one stereo stream.
    auto speakers = interface(50, "SIM-SPEAKER-IF-12", "Studio Speaker Interface", {2}, {8, 4}, ValueRange{32, 2048});
    speakers.availableSampleRates = kStandardRates;
    // 256 frames, overriding the baseline and within the 32 to 2048 range passed above.
    speakers.bufferFrameSize = 256;
    speakers.clockSources = {{1, "Internal"}, {2, "Word Clock"}, {3, "S/PDIF"}};
    speakers.clockSourceSettable = true;
    speakers.inputLatency = 32;
    speakers.outputLatency = 24;
    speakers.inputSafetyOffset = 16;
    speakers.outputSafetyOffset = 16;
    speakers.outputMute = MuteControl::perChannel;
    speakers.nativeInputFormat = float32Planar(48000, 2);
    // Pushed by value, so every override on `speakers` has to come before this line to reach the
    // studio.
    studio.devices.push_back(speakers);

    // An empty input list gives the headphone interface no input streams at all.
    auto headphones = interface(51, "SIM-HEADPHONE-IF", "Headphone Interface", {}, {2}, ValueRange{64, 1024});
    headphones.availableSampleRates = {{44100, 48000}, {96000, 96000}};
    headphones.outputLatency = 40;
    headphones.outputSafetyOffset = 8;
    headphones.outputMute = MuteControl::main;
    studio.devices.push_back(headphones);

    auto microphone = interface(52, "SIM-MICROPHONE", "Microphone", {1}, {}, ValueRange{64, 2048});
    microphone.availableSampleRates = {{44100, 44100}, {48000, 48000}};
    microphone.inputLatency = 48;
    microphone.inputSafetyOffset = 12;
    microphone.nativeInputFormat = float32Planar(48000, 1);
    studio.devices.push_back(microphone);

    // The ids come from the local copies, which match the devices already pushed.
    studio.defaultOutputDevice = speakers.id;
    studio.defaultInputDevice = microphone.id;
    return studio;
}

}  // namespace zevro::platform::hal
