/*
 * Keeps per-speaker solo and mute state for the selected source and the selected output, and turns
 * it into engine flags. speakerControlContext maps each layout speaker to an engine channel, or to
 * -1 when it has none. The state queries, group lookups and setSpeakerControls all go through that
 * map, so a speaker without a channel is never read or changed. Changes land in the two
 * selections, or in channelFlags_ under stateLock_. publishSoloSelection then rebuilds the input
 * mutes and the room solo and mute arrays from scratch, hands them to the engine and runs or
 * defers a routing pass.
 */
#include <algorithm>

#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"
#include "ZevroMonitorApp/Model/RoutingModelBinding.h"

namespace zevro {
namespace {

// Number of engine channels. It matches the 64-entry flag arrays, so a channel at or above it is
// treated as having no engine channel.
constexpr std::int64_t kChannels = 64;

// True for 0 through 63. It guards each index into the 64-entry vectors and arrays below.
bool inEngine(std::int64_t channel) { return channel >= 0 && channel < kChannels; }

}  // namespace

// domain defaults to soloDomain_. Returns nullopt when nothing is selected or the layout name is
// unknown; otherwise there is one channel per layout speaker, so channels.size() equals
// speakers.size(). For outputs, a channel is the binding offset plus the monitor's own map entry.
// With offset 8 and entry 2 under width 6, the channel is 10. An entry of 6 under width 6 gives
// -1, and offset 60 plus entry 5 gives 65, which is past kChannels and so also gives -1.
std::optional<EngineBridge::SpeakerContext> EngineBridge::speakerControlContext(std::optional<SoloDomain> domain) const {
    if (domain.value_or(soloDomain_) == SoloDomain::outputs) {
        const std::optional<Rovoruv> monitor = model_.selectedMonitor();
        if (!monitor) return std::nullopt;
        auto layout = SpeakerLayout::layout(monitor->layoutName);
        if (!layout) return std::nullopt;
        const RoutingConfig& config = model_.routingConfig();
        const OutputBinding binding =
            RoutingModelBinding::resolveOutputBinding(config.outputBus, availableDevices(), config.selectedMonitorID);
        const std::optional<std::int64_t> offset = binding.offset(*monitor);
        SpeakerContext context{std::move(*layout), {}};
        // A missing count gives width 0, which leaves every speaker of this output at -1.
        const std::int64_t width = model_.outputChannelCount(*monitor).value_or(0);
        for (std::size_t i = 0; i < context.layout.speakers.size(); ++i) {
            std::int64_t channel = -1;
            // A channel needs a resolved offset, at least one bound device and a map entry for
            // this speaker position.
            if (offset && !binding.devices.empty() && i < monitor->channelMap.size()) {
                const std::int64_t own = monitor->channelMap[i];
                if (own >= 0 && own < width && *offset + own < kChannels) channel = *offset + own;
            }
            context.channels.push_back(channel);
        }
        return context;
    }
    // For sources there is no offset: the source's own map entry must be below both its input
    // channel count and kChannels.
    const std::optional<Source> source = model_.selectedSource();
    if (!source) return std::nullopt;
    auto layout = SpeakerLayout::layout(source->layoutName);
    if (!layout) return std::nullopt;
    SpeakerContext context{std::move(*layout), {}};
    const std::int64_t width = model_.inputChannelCount(*source).value_or(0);
    for (std::size_t i = 0; i < context.layout.speakers.size(); ++i) {
        const std::int64_t own = i < source->channelMap.size() ? source->channelMap[i] : -1;
        context.channels.push_back(own >= 0 && own < width && own < kChannels ? own : -1);
    }
    return context;
}

// Returns false for an out-of-range index or a speaker with no channel. In the sources domain only
// the source selection counts. In the outputs domain an active output selection wins; otherwise it
// falls back to the user flag set directly on that channel.
bool EngineBridge::speakerControlState(std::int64_t index, SoloSelection::Mode mode,
                                       std::optional<SoloDomain> domain) const {
    const auto context = speakerControlContext(domain);
    if (!context || index < 0 || index >= static_cast<std::int64_t>(context->channels.size())) return false;
    const auto i = static_cast<std::size_t>(index);
    const std::int64_t channel = context->channels[i];
    if (channel == -1) return false;
    const Speaker& speaker = context->layout.speakers[i];
    if (domain.value_or(soloDomain_) == SoloDomain::sources) return sourceSelection_.isActive(speaker, mode);
    if (outputSelection_.isActive(speaker, mode)) return true;
    const ChannelFlags flags = channelFlags();
    const auto c = static_cast<std::size_t>(channel);
    // The context keeps channel between 0 and 63 here, so indexing the 64-entry flag arrays stays
    // in range.
    return mode == SoloSelection::Mode::solo ? flags.userSolos[c] : flags.userMutes[c];
}

// Uses the default domain for every index. An empty list returns false rather than the vacuous
// true of all_of.
bool EngineBridge::speakerControlsState(const std::vector<std::int64_t>& indices, SoloSelection::Mode mode) const {
    return !indices.empty() &&
           std::all_of(indices.begin(), indices.end(), [&](std::int64_t i) { return speakerControlState(i, mode); });
}

// Positions of speakers that have a channel and belong to at least one of the groups, in the
// default domain. The result is empty when there is no context or no groups.
std::vector<std::int64_t> EngineBridge::speakerGroupIndices(const std::vector<SpeakerGroup>& groups) const {
    std::vector<std::int64_t> indices;
    const auto context = speakerControlContext();
    if (!context) return indices;
    for (std::size_t i = 0; i < context->channels.size(); ++i) {
        if (context->channels[i] == -1) continue;
        const Speaker& speaker = context->layout.speakers[i];
        if (std::any_of(groups.begin(), groups.end(), [&](SpeakerGroup g) { return belongsTo(speaker, g); })) {
            indices.push_back(static_cast<std::int64_t>(i));
        }
    }
    return indices;
}

// Indices out of range and speakers without a channel are skipped silently. Each remaining speaker
// is set by label in the source or output selection, with the layout passed along.
void EngineBridge::setSpeakerControls(const std::vector<std::int64_t>& indices, SoloSelection::Mode mode, bool on,
                                      std::optional<SoloDomain> domain) {
    assertMainThread("setSpeakerControls");
    const auto context = speakerControlContext(domain);
    if (!context) return;
    const bool outputs = domain.value_or(soloDomain_) == SoloDomain::outputs;
    for (const std::int64_t index : indices) {
        if (index < 0 || index >= static_cast<std::int64_t>(context->channels.size())) continue;
        const auto i = static_cast<std::size_t>(index);
        const std::int64_t channel = context->channels[i];
        if (channel == -1) continue;
        const std::string& label = context->layout.speakers[i].label;
        if (!outputs) {
            sourceSelection_.oscSet(label, on, mode, context->layout);
            continue;
        }
        outputSelection_.oscSet(label, on, mode, context->layout);
        if (!on) {
            // Switching a speaker off also ends a channel solo or mute set on its channel directly.
            editChannelFlags([&](ChannelFlags& flags) {
                auto& perChannel = mode == SoloSelection::Mode::mute ? flags.userMutes : flags.userSolos;
                perChannel[static_cast<std::size_t>(channel)] = false;
            });
        }
    }
    // One publish with a routing pass covers the whole batch. It also runs when no index was
    // applied.
    applySoloSelection(true);
}

// waitForPass is true, so the routing goes through applyRoutingForControls rather than an
// asynchronous applyRouting.
void EngineBridge::applySoloSelection(bool publishRouting) {
    assertMainThread("applySoloSelection");
    publishSoloSelection(publishRouting, true);
}

// Every array starts all false, so a speaker that left a selection or layout is cleared. The order
// is fixed: room flags into channelFlags_, then input mutes to the engine, then routing, then the
// change notification.
void EngineBridge::publishSoloSelection(bool publishRouting, bool waitForPass) {
    std::vector<bool> inputMutes(kChannels, false);
    std::array<bool, 64> roomMutes{};
    std::array<bool, 64> roomSolos{};

    if (const auto source = model_.selectedSource()) {
        const auto layout = SpeakerLayout::layout(source->layoutName);
        const auto context = speakerControlContext(SoloDomain::sources);
        if (layout && context) {
            // Holds speaker positions, not channels, for the speakers that have a channel in the
            // sources context.
            std::set<int> mapped;
            for (std::size_t i = 0; i < context->channels.size(); ++i) {
                if (context->channels[i] != -1) mapped.insert(static_cast<int>(i));
            }
            const std::vector<bool> flags = sourceSelection_.muteFlags(*layout, mapped);
            // flags is indexed by speaker position. Each position is moved to its engine input
            // channel through channelMap, and positions with no map entry or a channel outside 0
            // to 63 are dropped.
            for (std::size_t i = 0; i < flags.size() && i < source->channelMap.size(); ++i) {
                const std::int64_t channel = source->channelMap[i];
                if (inEngine(channel)) inputMutes[static_cast<std::size_t>(channel)] = flags[i];
            }
        }
    }
    if (const auto monitor = model_.selectedMonitor()) {
        const auto layout = SpeakerLayout::layout(monitor->layoutName);
        const auto context = speakerControlContext(SoloDomain::outputs);
        if (layout && context) {
            // Here the context channels are used, so the output binding offset is already applied.
            // Each channel gets both its room solo and its room mute.
            for (std::size_t i = 0; i < layout->speakers.size() && i < context->channels.size(); ++i) {
                const std::int64_t channel = context->channels[i];
                if (!inEngine(channel)) continue;
                const auto c = static_cast<std::size_t>(channel);
                roomSolos[c] = outputSelection_.isActive(layout->speakers[i], SoloSelection::Mode::solo);
                roomMutes[c] = outputSelection_.isActive(layout->speakers[i], SoloSelection::Mode::mute);
            }
        }
    }
    // Both room arrays are replaced whole under stateLock_, while the user flags stay as they are.
    editChannelFlags([&](ChannelFlags& flags) {
        flags.roomMutes = roomMutes;
        flags.roomSolos = roomSolos;
    });
    engine_->setInputChannelMutes(inputMutes);

    // While an OSC batch is open the pass is only marked dirty, so the batch applies routing once.
    // Otherwise it either waits for the pass or starts it without waiting.
    if (publishRouting) {
        if (oscBatchApply_) {
            oscBatchDirty_ = true;
        } else if (waitForPass) {
            applyRoutingForControls();
        } else {
            applyRouting(false);
        }
    }
    post(soloSelectionDidChange);
}

// Clears mutes at every level: direct channel mutes, both selections and the bass management subs.
// It then publishes, and it also tells OSC clients.
void EngineBridge::clearAllMutes() {
    assertMainThread("clearAllMutes");
    editChannelFlags([](ChannelFlags& flags) { flags.userMutes.fill(false); });
    sourceSelection_.clear(SoloSelection::Mode::mute);
    outputSelection_.clear(SoloSelection::Mode::mute);
    resetSubControls(SoloSelection::Mode::mute);
    applySoloSelection(true);
    notifyOscStateChanged();
}

// Same as clearAllMutes but for solos. The engine's own solo state is also cleared before
// publishing, and no OSC notification is sent here.
void EngineBridge::clearAllSolo() {
    assertMainThread("clearAllSolo");
    editChannelFlags([](ChannelFlags& flags) { flags.userSolos.fill(false); });
    sourceSelection_.clear(SoloSelection::Mode::solo);
    outputSelection_.clear(SoloSelection::Mode::solo);
    resetSubControls(SoloSelection::Mode::solo);
    engine_->clearAllSolo();
    applySoloSelection(true);
}

// The layout argument is unused. Everything is reset, including the room arrays through a fresh
// ChannelFlags, and the input mutes are pushed directly. Routing runs through applyRouting(false)
// instead of publishSoloSelection, so soloSelectionDidChange is not posted here.
void EngineBridge::clearAllMuteAndSolo(const SpeakerLayout& /*layout*/) {
    assertMainThread("clearAllMuteAndSolo");
    sourceSelection_.clear();
    outputSelection_.clear();
    setChannelFlags(ChannelFlags{});
    engine_->clearAllSolo();
    resetSubControls(SoloSelection::Mode::solo);
    resetSubControls(SoloSelection::Mode::mute);
    engine_->setInputChannelMutes(std::vector<bool>(kChannels, false));
    applyRouting(false);
}

// Clears the chosen flag on every sub of every monitor. Only when one was set does it rebuild the
// presentation items, apply routing or mark the OSC batch dirty, schedule a save and call
// onDevicesUpdated.
void EngineBridge::resetSubControls(SoloSelection::Mode mode) {
    bool changed = false;
    for (Rovoruv& monitor : model_.routingConfig().outputBus.monitors) {
        for (SubSetting& sub : monitor.bassManagement.subs) {
            bool& flag = mode == SoloSelection::Mode::mute ? sub.muted : sub.solo;
            // Records whether any flag was set before it is cleared.
            changed = changed || flag;
            flag = false;
        }
    }
    if (!changed) return;
    model_.rebuildPresentationItems();
    if (oscBatchApply_) {
        oscBatchDirty_ = true;
    } else {
        applyRouting(false);
    }
    scheduleSave();
    if (onDevicesUpdated) onDevicesUpdated();
}

// A channel outside 0 to 63 is ignored. The flag is stored first, so a later routing pass can pick
// it up.
void EngineBridge::setOutputSoloed(std::int64_t channel, bool on) {
    assertMainThread("setOutputSoloed");
    if (!inEngine(channel)) return;
    const auto c = static_cast<std::size_t>(channel);
    editChannelFlags([&](ChannelFlags& flags) { flags.userSolos[c] = on; });
    // A channel the last pass left out takes the flag with the next pass.
    if (currentRoutedMask()[c]) engine_->setOutputSoloed(channel, on);
}

// The engine mute is the OR of the user mute, "not routed", "selected source muted" and "owner
// muted". For example, on=false for a channel outside the routed mask still sends true.
void EngineBridge::setOutputMuted(std::int64_t channel, bool on) {
    assertMainThread("setOutputMuted");
    if (!inEngine(channel)) return;
    const auto c = static_cast<std::size_t>(channel);
    editChannelFlags([&](ChannelFlags& flags) { flags.userMutes[c] = on; });
    const auto source = model_.selectedSource();
    const bool sourceMuted = source && source->muted;
    // Un-muting never opens a channel the routing pass keeps silent.
    engine_->setOutputMuted(channel, on || !currentRoutedMask()[c] || sourceMuted || currentOwnerMuted()[c]);
}

// Returns the position of the first speaker whose label or id equals text. This is a layout
// position, not a mapped channel; nullopt when nothing matches.
std::optional<std::int64_t> EngineBridge::channelIndex(std::string_view text, const SpeakerLayout& layout) {
    for (std::size_t i = 0; i < layout.speakers.size(); ++i) {
        const Speaker& speaker = layout.speakers[i];
        if (speaker.label == text || speaker.id == text) return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

// Every write to channelFlags_ in this code goes through here, so the edit runs while stateLock_
// is held.
void EngineBridge::editChannelFlags(const std::function<void(ChannelFlags&)>& edit) {
    std::lock_guard guard(stateLock_);
    edit(channelFlags_);
}

void EngineBridge::applyRoutingForControls() {
    // The caller sees the engine follow before it returns, unless a start
    // holds the queue for seconds: then the pass queues behind the start.
    applyRouting(!isSwitching_.load());
}

// Read under stateLock_, the same lock that guards the other bridge state read here.
double EngineBridge::longestEngineQueueWaitSeconds() const {
    std::lock_guard guard(stateLock_);
    return longestEngineQueueWait_;
}

}  // namespace zevro
