/*
 * Gives nodes default tap behaviour: installing a tap always throws an engine exception naming the
 * node by its description, and removing one does nothing.
 */
#include "Platform/AudioEngine/AudioNode.h"

#include "Platform/Foundation/PlatformException.h"

namespace zevro::platform {

bool AudioNode::installTap(std::uint32_t, std::uint32_t, const std::optional<AudioFormat>&, TapBlock,
                           std::optional<PlatformError>*) {
    throw PlatformException("AudioEngineException", description() + " cannot have a tap");
}

void AudioNode::removeTap(std::uint32_t) {}

}  // namespace zevro::platform
