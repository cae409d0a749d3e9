#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroCore/Hosting/AudioUnitInsert.h"

namespace zevro {

/// One chain of plug-in slots on a set of device channels. Nothing here is
/// validated; the rack checks channels, counts and types when it prepares.
struct AudioUnitRackConfiguration {
    /// Opaque identity of the chain's owner; a rack hands out its live
    /// plug-ins and accepts remembered state only for this identity.
    std::string stateIdentity;
    /// Zero-based device channels in chain order.
    std::vector<std::int64_t> channels;
    /// Slots in processing order.
    std::vector<AudioUnitInsert> inserts;

    bool operator==(const AudioUnitRackConfiguration&) const = default;
};

/// The step of preparing a plug-in that failed; its text is part of messages.
enum class AudioUnitStage {
    find,
    instantiate,
    restoreState,
    busFormat,
    allocate,
    verifyFormat,
    /// Only the application's editor windows produce this one.
    editor,
};

std::string_view toString(AudioUnitStage stage);
/// The stage whose text matches exactly, else none.
std::optional<AudioUnitStage> audioUnitStageFromString(std::string_view text);

}  // namespace zevro
