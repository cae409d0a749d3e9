#pragma once

#include <string>
#include <vector>

namespace zevro {

struct SpeakerLayout;

/// A channel of the sample meter data.
struct PpmChannel {
    std::string name;
    double level = 0;
    bool operator==(const PpmChannel&) const = default;
};

/// The small fixed sample data the loudness and speaker-room views start
/// from before real data arrives, and that the meter fixture draws. Plain
/// data: it changes no configuration. Main thread only.
class FakeModel final {
public:
    static FakeModel& shared();

    std::string currentLayoutName = "7.1.4";
    std::vector<PpmChannel> ppmChannels{{"L", 0},  {"R", 0},   {"C", 0},   {"LFE", 0}, {"Ls", 0},  {"Rs", 0},
                                        {"Lrs", 0}, {"Rrs", 0}, {"Ltf", 0}, {"Rtf", 0}, {"Ltr", 0}, {"Rtr", 0}};
    double lufsTarget = -27.0;
    double lufsIntegrated = -70.0;

    /// One channel per speaker of the layout, in its order, at the level the
    /// sample data has for its label (0 for labels it does not have).
    std::vector<PpmChannel> ppmChannelsFor(const SpeakerLayout& layout) const;
};

}  // namespace zevro
