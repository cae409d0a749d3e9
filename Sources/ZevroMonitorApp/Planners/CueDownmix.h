#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevro {

struct SpeakerLayout;

/// The built-in stereo fold of a cue mix, used for source layouts the
/// downmix table lacks.
namespace CueDownmix {

struct Gains {
    float gainL = 0;
    float gainR = 0;

    bool operator==(const Gains&) const = default;
};

struct Coefficient {
    std::string label;
    float gainL = 0;
    float gainR = 0;

    bool operator==(const Coefficient&) const = default;
};

/// The fold of one speaker: L and R at unity, the centre at 0.707 on both
/// sides, LFEs dropped, left-side speakers at 0.707 on the left and
/// right-side ones on the right, anything else at 0.707 on both.
Gains gains(std::string_view label);
/// One entry per speaker in layout order; a fixed L/R pair for "2.0".
std::vector<Coefficient> coefficients(const SpeakerLayout& layout);
/// The same for a layout name; a name without a layout folds as "2.0".
std::vector<Coefficient> coefficients(std::string_view layoutName);

}  // namespace CueDownmix
}  // namespace zevro
