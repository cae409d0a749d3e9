/*
 * Answers bus 0 with the engine's mixer connection format when there is one, else the output
 * hardware format; other buses get an empty format.
 */
#include "Platform/AudioEngine/AudioMixerNode.h"

#include "Platform/AudioEngine/AudioEngine.h"

namespace zevro::platform {

AudioFormat AudioMixerNode::outputFormat(std::uint32_t bus) const {
    if (bus != 0) return {};
    if (auto connection = engine_.mixerConnection()) return *connection;
    return engine_.hardwareFormat(AudioIONode::Direction::output);
}

}  // namespace zevro::platform
