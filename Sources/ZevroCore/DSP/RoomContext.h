#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZevroCore/DSP/FDNReverb.h"
#include "ZevroCore/DSP/PartitionedConvolver.h"
#include "ZevroCore/DSP/RoomParams.h"
#include "ZevroCore/DSP/SOFAHRTF.h"

namespace zevro {

/// Everything the virtual room needs for one rate, speaker list and HRTF set,
/// all sized when it is made. The audio thread uses the convolver, the
/// reverb, the input blocks and the FIFO; control code alone uses the
/// synthesis buffers and energies.
struct RoomContext {
    static constexpr int blockSize = 512;
    static constexpr double erWindowSec = 0.08;

    /// Null when the convolver refuses the partitions the room needs.
    static std::shared_ptr<RoomContext> make(double sampleRate, std::vector<RoomSpeaker> speakers,
                                             std::shared_ptr<const SOFAHRTF> hrtf, float roomVolumeM3);

    /// Synthesises every speaker's binaural room impulse response and commits
    /// them to the convolver; false when no filter bank is free.
    bool buildBank(const RoomParams& params);
    /// Before the context is shared: adopts the committed bank at once, so
    /// the first audio is not faded in from an empty bank.
    void adoptFirstBank();

    double sampleRate = 0;
    std::vector<RoomSpeaker> speakers;
    std::shared_ptr<const SOFAHRTF> hrtf;
    std::unique_ptr<PartitionedConvolver> conv;
    std::int64_t erSamples = 0;
    std::int64_t brirCapacity = 0;

    std::vector<float> inBlocks;  // speakers × 512
    std::vector<const float*> inPtrs;
    int fill = 0;
    std::vector<float> outFifo;  // left ring 0…1023, right ring 1024…2047
    int outRead = 0;
    int outAvail = blockSize;  // one block of silence queued
    std::vector<float> blockL, blockR, monoBlock, lateL, lateR;
    std::unique_ptr<FDNReverb> fdn;

    std::vector<float> synthL, synthR, hrirL, hrirR, bounceScratch;
    float directEnergy = 1;
    float totalEnergy = 1;
};

}  // namespace zevro
