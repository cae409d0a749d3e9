#pragma once

#include <optional>

#include "Platform/AudioEngine/AudioEngineC.h"
#include "Platform/AudioEngine/AudioFormat.h"
#include "Platform/AudioEngine/AudioNode.h"
#include "Platform/AudioEngine/AudioPlayerNode.h"
#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/Foundation/PlatformError.h"

namespace zevro::platform {

/// The engine's objects as the C interface names them, and back.
inline zevro_audio_node* toC(AudioNode& node) { return reinterpret_cast<zevro_audio_node*>(&node); }
inline zevro_audio_player_node* toC(AudioPlayerNode& player) {
    return reinterpret_cast<zevro_audio_player_node*>(&player);
}
inline const zevro_audio_format* toC(const AudioFormat& format) {
    return reinterpret_cast<const zevro_audio_format*>(&format);
}
inline AudioNode& fromC(zevro_audio_node* node) { return *reinterpret_cast<AudioNode*>(node); }
inline AudioPlayerNode& fromC(zevro_audio_player_node* player) { return *reinterpret_cast<AudioPlayerNode*>(player); }
inline const AudioFormat& fromC(const zevro_audio_format* format) {
    return *reinterpret_cast<const AudioFormat*>(format);
}
inline PCMBuffer& fromC(zevro_pcm_buffer* buffer) { return *reinterpret_cast<PCMBuffer*>(buffer); }

/// Takes over a C error object: its content, and the object is released.
std::optional<PlatformError> adoptError(zevro_error* error);

}  // namespace zevro::platform
