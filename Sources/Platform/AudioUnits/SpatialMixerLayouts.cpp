/*
 * Maps each known layout tag to a static table of channel positions, one entry per channel in the
 * tag's channel order, which the spatial mixer copies when it prepares to render. Ring speakers
 * sit at 0° elevation and height speakers at kTop. The LFE entry has no direction and is marked by
 * its flag instead.
 */
#include "Platform/AudioUnits/SpatialMixerLayouts.h"

#include <array>

namespace zevro::platform {
namespace {

// Height speakers sit 45° up.
constexpr float kTop = 45.0f;

constexpr SpatialChannelPosition L{-30, 0, false}, R{30, 0, false}, C{0, 0, false}, LFE{0, 0, true};
constexpr SpatialChannelPosition Ls5{-110, 0, false}, Rs5{110, 0, false};  // five-speaker ring
constexpr SpatialChannelPosition Ls7{-90, 0, false}, Rs7{90, 0, false};    // seven or nine in the ring
constexpr SpatialChannelPosition Lrs{-150, 0, false}, Rrs{150, 0, false}, Lw{-60, 0, false}, Rw{60, 0, false};
constexpr SpatialChannelPosition Ltf{-45, kTop, false}, Rtf{45, kTop, false}, Ltm{-90, kTop, false},
    Rtm{90, kTop, false}, Ltr{-135, kTop, false}, Rtr{135, kTop, false};

constexpr std::array mono{C};
constexpr std::array stereo{L, R};
constexpr std::array quad{L, R, Ls5, Rs5};
constexpr std::array mpeg51{L, R, C, LFE, Ls5, Rs5};
constexpr std::array mpeg71{L, R, C, LFE, Ls7, Rs7, Lrs, Rrs};
constexpr std::array atmos512{L, R, C, LFE, Ls5, Rs5, Ltm, Rtm};
constexpr std::array atmos514{L, R, C, LFE, Ls5, Rs5, Ltf, Rtf, Ltr, Rtr};
constexpr std::array atmos714{L, R, C, LFE, Ls7, Rs7, Lrs, Rrs, Ltf, Rtf, Ltr, Rtr};
constexpr std::array atmos916{L, R, C, LFE, Ls7, Rs7, Lrs, Rrs, Lw, Rw, Ltf, Rtf, Ltm, Rtm, Ltr, Rtr};

}  // namespace

// The returned span views constexpr storage with static lifetime, so callers may keep it. Its size
// is the layout's channel count, for example 8 for MPEG 7.1 C and 16 for the largest table. An
// unknown tag yields an empty span, which callers use as their test for rejecting the tag.
std::span<const SpatialChannelPosition> spatialLayoutPositions(std::uint32_t tag) {
    switch (tag) {
        case kLayoutTagMono: return mono;
        case kLayoutTagStereo: return stereo;
        case kLayoutTagQuadraphonic: return quad;
        case kLayoutTagMPEG_5_1_A: return mpeg51;
        case kLayoutTagMPEG_7_1_C: return mpeg71;
        case kLayoutTagAtmos_5_1_2: return atmos512;
        case kLayoutTagAtmos_5_1_4: return atmos514;
        case kLayoutTagAtmos_7_1_4: return atmos714;
        case kLayoutTagAtmos_9_1_6: return atmos916;
        default: return {};
    }
}

}  // namespace zevro::platform
