#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Base64.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"

namespace zevro {

/// The last full state of plug-ins that were released (engine stop, refused
/// plan, rebuild after a fault), so that a chain prepared again for the same
/// owner and the same insert resumes with the settings the user left in the
/// plug-in's editor. Control code only; its owner serialises access.
class RetainedPluginStates {
public:
    struct Captured {
        /// The insert as configured when the state was read.
        AudioUnitInsert insert;
        platform::Bytes state;
    };

    /// Keeps the states of one owner's released plug-ins; a newer state of
    /// the same insert replaces the older one.
    void retain(const std::string& ownerIdentity, std::vector<Captured> captured);
    /// The retained state for exactly this insert of this owner, taken out
    /// of the store; none when the insert changed since it was captured.
    std::optional<platform::Bytes> take(const std::string& ownerIdentity, const AudioUnitInsert& insert);

    std::size_t size() const { return items_.size(); }

private:
    /// Oldest states are dropped beyond this many.
    static constexpr std::size_t kCapacity = 256;
    struct Item {
        std::string ownerIdentity;
        Captured captured;
    };
    std::vector<Item> items_;
};

}  // namespace zevro
