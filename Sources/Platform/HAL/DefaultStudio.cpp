#include "Platform/HAL/DefaultStudio.h"

#include <string>

namespace zevro::platform::hal {
namespace {

const std::vector<ValueRange> kStandardRates{{44100, 44100}, {48000, 48000}, {88200, 88200},
                                             {96000, 96000}, {176400, 176400}, {192000, 192000}};

SimulatedDevice loopback(ObjectID id, std::uint32_t channels) {
    SimulatedDevice device;
    device.id = id;
    device.uid = "FENTO" + std::to_string(channels) + "ch_UID";
    device.name = "FENTO " + std::to_string(channels);
    device.transportType = transport::kVirtual;
    device.inputStreams = {channels};
    device.outputStreams = {channels};
    device.nominalSampleRate = 48000;
    device.availableSampleRates = kStandardRates;
    device.bufferFrameSize = 512;
    device.bufferFrameSizeRange = ValueRange{15, 4096};
    device.clockSources = {{1, "Internal"}};
    device.clockSource = {1};
    device.clockSourceSettable = false;
    device.inputLatency = 0;
    device.outputLatency = 0;
    device.inputSafetyOffset = 0;
    device.outputSafetyOffset = 0;
    device.outputMute = MuteControl::main;
    return device;
}

StreamFormat float32Planar(double rate, std::uint32_t channels) {
    // Linear PCM, 32-bit float, packed, non-interleaved.
    return StreamFormat{rate, fourCC("lpcm"), 0x1 | 0x8 | 0x20, 4, 1, 4, channels, 32, 0};
}

}  // namespace

SimulatedStudio defaultStudio() {
    SimulatedStudio studio;
    studio.devices.push_back(loopback(40, 2));
    studio.devices.push_back(loopback(41, 16));
    studio.devices.push_back(loopback(42, 32));

    SimulatedDevice speakers;
    speakers.id = 50;
    speakers.uid = "SIM-SPEAKER-IF-12";
    speakers.name = "Studio Speaker Interface";
    speakers.transportType = transport::kUSB;
    speakers.inputStreams = {2};
    speakers.outputStreams = {8, 4};
    speakers.nominalSampleRate = 48000;
    speakers.availableSampleRates = kStandardRates;
    speakers.bufferFrameSize = 256;
    speakers.bufferFrameSizeRange = ValueRange{32, 2048};
    speakers.clockSources = {{1, "Internal"}, {2, "Word Clock"}, {3, "S/PDIF"}};
    speakers.clockSource = {1};
    speakers.inputLatency = 32;
    speakers.outputLatency = 24;
    speakers.inputSafetyOffset = 16;
    speakers.outputSafetyOffset = 16;
    speakers.outputMute = MuteControl::perChannel;
    speakers.nativeInputFormat = float32Planar(48000, 2);
    studio.devices.push_back(speakers);

    SimulatedDevice headphones;
    headphones.id = 51;
    headphones.uid = "SIM-HEADPHONE-IF";
    headphones.name = "Headphone Interface";
    headphones.transportType = transport::kUSB;
    headphones.outputStreams = {2};
    headphones.nominalSampleRate = 48000;
    headphones.availableSampleRates = {{44100, 48000}, {96000, 96000}};
    headphones.bufferFrameSize = 512;
    headphones.bufferFrameSizeRange = ValueRange{64, 1024};
    headphones.clockSources = {{1, "Internal"}};
    headphones.clockSource = {1};
    headphones.clockSourceSettable = false;
    headphones.outputLatency = 40;
    headphones.outputSafetyOffset = 8;
    headphones.outputMute = MuteControl::main;
    studio.devices.push_back(headphones);

    SimulatedDevice microphone;
    microphone.id = 52;
    microphone.uid = "SIM-MICROPHONE";
    microphone.name = "Microphone";
    microphone.transportType = transport::kUSB;
    microphone.inputStreams = {1};
    microphone.nominalSampleRate = 48000;
    microphone.availableSampleRates = {{44100, 44100}, {48000, 48000}};
    microphone.bufferFrameSize = 512;
    microphone.bufferFrameSizeRange = ValueRange{64, 2048};
    microphone.clockSources = {{1, "Internal"}};
    microphone.clockSource = {1};
    microphone.clockSourceSettable = false;
    microphone.inputLatency = 48;
    microphone.inputSafetyOffset = 12;
    microphone.nativeInputFormat = float32Planar(48000, 1);
    studio.devices.push_back(microphone);

    studio.defaultOutputDevice = speakers.id;
    studio.defaultInputDevice = microphone.id;
    return studio;
}

}  // namespace zevro::platform::hal
