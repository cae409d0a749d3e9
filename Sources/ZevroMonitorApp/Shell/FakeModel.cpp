/*
 * Holds the process-wide sample meter data and maps its channel levels onto the speakers of a
 * layout by label.
 */
#include "ZevroMonitorApp/Shell/FakeModel.h"

#include <map>

#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {

FakeModel& FakeModel::shared() {
    static FakeModel model;
    return model;
}

// Builds a name→level map first. emplace keeps the first level when a name repeats, and a speaker
// with no sample gets 0.0.
std::vector<PpmChannel> FakeModel::ppmChannelsFor(const SpeakerLayout& layout) const {
    std::map<std::string, double> levels;
    for (const auto& channel : ppmChannels) levels.emplace(channel.name, channel.level);
    std::vector<PpmChannel> channels;
    for (const auto& speaker : layout.speakers) {
        const auto found = levels.find(speaker.label);
        channels.push_back({speaker.label, found == levels.end() ? 0.0 : found->second});
    }
    return channels;
}

}  // namespace zevro
