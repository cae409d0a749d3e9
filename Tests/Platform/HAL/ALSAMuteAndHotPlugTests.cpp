/*
 * Drives the ALSA backend against fake hardware. FakeSystem supplies the scan, card list and
 * mixers through ALSAOptions. Each FakeCardState holds switch states a test can flip from outside
 * and signals the change through an eventfd the backend polls. The tests check how the mute switch
 * is chosen and shown as a main or per-channel property, and that writes reach the card. They
 * check that outside changes reach listeners via the main queue, and that cards whose nodes appear
 * or vanish are added, removed and given back their id.
 */
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/HAL/ALSA.h"
#include "Platform/HAL/ALSAMixer.h"
#include "Platform/HAL/ALSAWatch.h"
#include "Support/TemporaryFolder.h"

using namespace zevro::platform;
namespace hal = zevro::platform::hal;
namespace fs = std::filesystem;

namespace {

// Global-scope, main-element address, used here for system-wide properties such as the device
// list.
hal::PropertyAddress global(std::uint32_t selector) { return {selector, hal::scope::kGlobal, hal::kElementMain}; }
// Element 0 is the main mute; as the tests show, element n + 1 stands for output channel n on a
// card with a switch per channel.
hal::PropertyAddress mute(std::uint32_t element) { return {hal::selector::kMute, hal::scope::kOutput, element}; }

// Polls done every 2 ms until limit, 5 s by default, and returns false on timeout. It drains the
// main queue each round, so callbacks posted there run on this thread and can change what done
// sees.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainQueue::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// A card's mixer as another program sees it: switches whose channels can
/// be flipped from outside (as a mixer application would), announced
/// through an event descriptor like ALSA's own.
struct FakeCardState {
    // Guards switches and on, which the backend's mixer and the test reach from different threads.
    std::mutex mutex;
    std::vector<hal::ALSAMixerSwitch> switches;
    // true means the channel's switch is on, that is not muted; addCard starts every channel on.
    std::map<std::string, std::vector<bool>> on;  // per switch name, per channel
    // When set, setOn fails without changing anything, like a card refusing a write.
    bool refuseWrites = false;
    // Non-blocking eventfd: each flip adds 1, making it readable so the backend wakes, and
    // handleEvents reads it back to zero.
    int events = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Counts accepted writes and mixers opened, so a test can prove a mixer was never opened.
    std::atomic<int> writes{0};
    std::atomic<int> opened{0};

    // The state is shared through shared_ptr by every FakeMixer on this card, so the eventfd is
    // closed only when the last holder lets go.
    ~FakeCardState() { ::close(events); }

    // Changes the channel before signalling, so the backend reads the new value once woken. at()
    // throws on a channel the switch lacks.
    void flipFromOutside(const std::string& name, std::uint32_t channel, bool value) {
        {
            std::lock_guard guard(mutex);
            on[name].at(channel) = value;
        }
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(events, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
};

class FakeMixer final : public hal::ALSAMixerPort {
public:
    explicit FakeMixer(std::shared_ptr<FakeCardState> state) : state_(std::move(state)) { ++state_->opened; }

    std::vector<hal::ALSAMixerSwitch> playbackSwitches() override {
        std::lock_guard guard(state_->mutex);
        return state_->switches;
    }
    std::optional<bool> isOn(const hal::ALSAMixerSwitch& control, std::uint32_t channel) override {
        std::lock_guard guard(state_->mutex);
        // operator[] inserts an empty entry for an unknown name, which then answers nullopt for
        // every channel.
        const auto& channels = state_->on[control.name];
        if (channel >= channels.size()) return std::nullopt;
        return channels[channel];
    }
    bool setOn(const hal::ALSAMixerSwitch& control, std::optional<std::uint32_t> channel, bool value) override {
        std::lock_guard guard(state_->mutex);
        if (state_->refuseWrites) return false;
        ++state_->writes;
        auto& channels = state_->on[control.name];
        // No channel means every channel of the switch at once.
        if (!channel) {
            channels.assign(channels.size(), value);
            return true;
        }
        if (*channel >= channels.size()) return false;
        channels[*channel] = value;
        return true;
    }
    std::vector<int> pollDescriptors() override { return {state_->events}; }
    void handleEvents() override {
        std::uint64_t count = 0;
        // Reads the eventfd to clear it; with EFD_NONBLOCK this returns at once when nothing is
        // pending.
        [[maybe_unused]] const auto got = ::read(state_->events, &count, sizeof count);
    }

private:
    std::shared_ptr<FakeCardState> state_;
};

// Builds a USB device whose uid is "alsa:<card>:0", the form the tests look up, for example
// "alsa:Joined:0".
hal::ALSADeviceDescription cardDevice(const std::string& card, std::uint32_t outputs) {
    hal::ALSADeviceDescription device;
    device.uid = "alsa:" + card + ":0";
    device.name = card;
    device.pcm = "hw:CARD=" + card + ",DEV=0";
    device.card = card;
    device.transportType = hal::transport::kUSB;
    device.outputChannels = outputs;
    device.inputChannels = 2;
    device.rates = {44100, 48000};
    device.nominalRate = 48000;
    device.bufferFrameSizeRange = {32, 4096};
    device.bufferFrameSize = 256;
    return device;
}

/// The hardware beneath the backend: the cards present, the devices a scan
/// finds and the mixers, all changeable while the backend runs.
struct FakeSystem {
    std::mutex mutex;
    std::vector<hal::ALSADeviceDescription> devices;
    std::vector<std::string> cards;
    std::map<std::string, std::shared_ptr<FakeCardState>> mixers;
    std::atomic<int> scans{0};

    // The lambdas capture this, so the FakeSystem must outlive the backend built from these
    // options. Every test declares it first so it is destroyed last.
    hal::ALSAOptions options(const std::string& folder = {}) {
        hal::ALSAOptions options;
        options.scan = [this] {
            // Counted before locking so the hotplug test can tell how many rescans a burst of node
            // events caused.
            ++scans;
            std::lock_guard guard(mutex);
            return devices;
        };
        options.cards = [this] {
            std::lock_guard guard(mutex);
            return cards;
        };
        options.openMixer = [this](const std::string& card) -> std::unique_ptr<hal::ALSAMixerPort> {
            std::lock_guard guard(mutex);
            const auto found = mixers.find(card);
            // A card with no registered mixer gives nullptr.
            if (found == mixers.end()) return nullptr;
            return std::make_unique<FakeMixer>(found->second);
        };
        options.deviceFolder = folder;
        // A short settle time lets the hotplug test's bursts of node events be read quickly.
        options.settleSeconds = 0.05;
        return options;
    }

    std::shared_ptr<FakeCardState> addCard(const std::string& card, std::uint32_t outputs,
                                           std::vector<hal::ALSAMixerSwitch> switches) {
        auto state = std::make_shared<FakeCardState>();
        // Every switch starts with all its channels on, so each mute reads 0 at first.
        for (const auto& control : switches) state->on[control.name].assign(control.channels, true);
        state->switches = std::move(switches);
        std::lock_guard guard(mutex);
        devices.push_back(cardDevice(card, outputs));
        cards.push_back(card);
        mixers[card] = state;
        return state;
    }
};

hal::ObjectID deviceWithUID(const hal::ALSA& backend, const std::string& uid) {
    hal::ObjectID device = hal::kObjectUnknown;
    // device starts as kObjectUnknown and the status is ignored, so a lookup that leaves it
    // untouched yields kObjectUnknown.
    backend.deviceForUID(uid, device);
    return device;
}

std::uint32_t readMute(hal::ALSA& backend, hal::ObjectID device, std::uint32_t element) {
    // 99 is neither 0 nor 1, so a read that writes nothing shows up in the comparison.
    std::uint32_t value = 99;
    std::uint32_t size = sizeof value;
    EXPECT_EQ(backend.getPropertyData(device, mute(element), size, &value), hal::status::kNoError);
    return value;
}

hal::Status writeMute(hal::ALSA& backend, hal::ObjectID device, std::uint32_t element, std::uint32_t value) {
    return backend.setPropertyData(device, mute(element), sizeof value, &value);
}

class ALSAMute : public ::testing::Test {
protected:
    // Clearing the shared main queue before and after keeps callbacks queued by one test out of
    // the next.
    void SetUp() override { MainQueue::shared().removeAll(); }
    void TearDown() override { MainQueue::shared().removeAll(); }
};

}  // namespace

TEST(ALSAMuteSwitch, MasterBeforePCMAndNothingElse) {
    using S = hal::ALSAMixerSwitch;
    struct Case {
        std::vector<S> switches;
        std::optional<std::string> chosen;
    };
    // Each switch is name, index, channel count and whether one switch covers all channels. Master
    // wins over PCM, only index 0 counts, a switch with 0 channels is passed over, and no other
    // name counts.
    const Case cases[] = {
        {{{"PCM", 0, 2, false}, {"Master", 0, 2, true}}, "Master"},
        {{{"Headphone", 0, 2, false}, {"PCM", 0, 2, false}}, "PCM"},
        {{{"Headphone", 0, 2, false}, {"Speaker", 0, 2, false}}, std::nullopt},
        {{{"Master", 1, 2, false}}, std::nullopt},  // a second Master is not the card's own
        {{{"Master", 0, 0, false}, {"PCM", 0, 1, false}}, "PCM"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto chosen = hal::chooseMuteSwitch(c.switches);
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->name) : std::nullopt, c.chosen);
    }
}

TEST_F(ALSAMute, TheCardsSwitchShowsAsMainOrPerChannelMute) {
    FakeSystem system;
    // One switch for both channels: the main element.
    system.addCard("Joined", 2, {{"Master", 0, 2, true}});
    // A switch per output channel: one element per channel.
    system.addCard("Split", 2, {{"Master", 0, 2, false}});
    // Fewer switch channels than outputs: one main mute over all of them.
    system.addCard("Wide", 8, {{"PCM", 0, 2, false}});
    // No switch that governs the output.
    system.addCard("Bare", 2, {{"Headphone", 0, 2, false}});
    hal::ALSA backend(system.options());

    const auto joined = deviceWithUID(backend, "alsa:Joined:0");
    const auto split = deviceWithUID(backend, "alsa:Split:0");
    const auto wide = deviceWithUID(backend, "alsa:Wide:0");
    const auto bare = deviceWithUID(backend, "alsa:Bare:0");
    // Joined has one switch for both channels and Wide has only 2 switch channels for 8 outputs,
    // so both show just the main element 0.
    for (const auto device : {joined, wide}) {
        EXPECT_TRUE(backend.hasProperty(device, mute(0))) << device;
        EXPECT_FALSE(backend.hasProperty(device, mute(1))) << device;
    }
    // Split has a switch channel per output, so elements 1 and 2 exist and neither 0 nor 3 does.
    EXPECT_FALSE(backend.hasProperty(split, mute(0)));
    EXPECT_TRUE(backend.hasProperty(split, mute(1)));
    EXPECT_TRUE(backend.hasProperty(split, mute(2)));
    EXPECT_FALSE(backend.hasProperty(split, mute(3)));

    // No mute control answers as a simulated device without one.
    std::uint32_t size = 0;
    EXPECT_FALSE(backend.hasProperty(bare, mute(0)));
    // With no mute switch, both the size query and a write answer kUnknownProperty.
    EXPECT_EQ(backend.getPropertyDataSize(bare, mute(0), size), hal::status::kUnknownProperty);
    EXPECT_EQ(writeMute(backend, bare, 0, 1), hal::status::kUnknownProperty);
}

TEST_F(ALSAMute, WritesReachTheCardAndReadBack) {
    FakeSystem system;
    auto joined = system.addCard("Joined", 2, {{"Master", 0, 2, true}});
    auto split = system.addCard("Split", 2, {{"Master", 0, 2, false}});
    hal::ALSA backend(system.options());
    const auto joinedDevice = deviceWithUID(backend, "alsa:Joined:0");
    const auto splitDevice = deviceWithUID(backend, "alsa:Split:0");
    EXPECT_EQ(readMute(backend, joinedDevice, 0), 0u);

    EXPECT_EQ(writeMute(backend, joinedDevice, 0, 1), hal::status::kNoError);
    // Mute 1 turns the switch off on every channel.
    EXPECT_EQ(joined->on["Master"], (std::vector<bool>{false, false})) << "muted is the switch off, every channel";
    EXPECT_EQ(readMute(backend, joinedDevice, 0), 1u);

    // Element 2 is the second channel, index 1, so only that entry of on["Master"] goes off.
    EXPECT_EQ(writeMute(backend, splitDevice, 2, 1), hal::status::kNoError);
    EXPECT_EQ(split->on["Master"], (std::vector<bool>{true, false})) << "only the second channel";
    EXPECT_EQ(readMute(backend, splitDevice, 1), 0u);
    EXPECT_EQ(readMute(backend, splitDevice, 2), 1u);

    // Two bytes instead of a four-byte uint32 are refused before anything reaches the card.
    EXPECT_EQ(backend.setPropertyData(joinedDevice, mute(0), 2, "\x01\x00"), hal::status::kBadPropertySize);

    // A card that refuses keeps its state and says so.
    joined->refuseWrites = true;
    // The fake's setOn returns false, which the backend reports as kHardwareError; both the read
    // value and the card's switches stay muted.
    EXPECT_EQ(writeMute(backend, joinedDevice, 0, 0), hal::status::kHardwareError);
    EXPECT_EQ(readMute(backend, joinedDevice, 0), 1u);
    EXPECT_EQ(joined->on["Master"], (std::vector<bool>{false, false}));
}

TEST_F(ALSAMute, AChangeMadeByAnotherProgramReachesTheListenersOnTheMainQueue) {
    FakeSystem system;
    auto card = system.addCard("Joined", 2, {{"Master", 0, 2, true}});
    auto splitCard = system.addCard("Split", 2, {{"Master", 0, 2, false}});
    hal::ALSA backend(system.options());
    const auto device = deviceWithUID(backend, "alsa:Joined:0");
    const auto split = deviceWithUID(backend, "alsa:Split:0");

    std::atomic<int> notices{0};
    std::atomic<bool> offMainThread{false};
    hal::ListenerID listener = 0;
    ASSERT_EQ(backend.addPropertyListener(
                  device, mute(0),
                  [&](hal::ObjectID, const std::vector<hal::PropertyAddress>&) {
                      if (!MainQueue::isMainThread()) offMainThread = true;
                      ++notices;
                  },
                  listener),
              hal::status::kNoError);

    // One channel off is not a mute of the whole output.
    card->flipFromOutside("Master", 0, false);
    // The sleep gives the backend time to see the event and post any notice, and draining then
    // runs it, so a wrong notice would be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MainQueue::shared().drain();
    EXPECT_EQ(readMute(backend, device, 0), 0u);
    EXPECT_EQ(notices.load(), 0);

    card->flipFromOutside("Master", 1, false);
    // With both channels off the joined switch counts as muted, so exactly one notice arrives, and
    // it runs on the main thread.
    ASSERT_TRUE(waitUntil([&] { return notices.load() == 1; }));
    EXPECT_EQ(readMute(backend, device, 0), 1u);
    EXPECT_FALSE(offMainThread.load());

    splitCard->flipFromOutside("Master", 1, false);
    // The split card's element 2 changes, but the listener registered on the joined device's
    // element 0 must not hear of it.
    ASSERT_TRUE(waitUntil([&] { return readMute(backend, split, 2) == 1u; }));
    EXPECT_EQ(readMute(backend, split, 1), 0u);
    EXPECT_EQ(notices.load(), 1) << "another device's change is not this one's";
    // Removed before the captured locals go out of scope, so the callback cannot run against them.
    backend.removePropertyListener(listener);
}

TEST_F(ALSAMute, PlugInPCMsHaveNoMuteAndOpenNoMixer) {
    FakeSystem system;
    auto state = system.addCard("Desk", 2, {{"Master", 0, 2, true}});
    {
        std::lock_guard guard(system.mutex);
        // An empty card field and a pcm-style uid make a device that belongs to no card, so the
        // backend must not open a mixer for it.
        system.devices.front().card.clear();
        system.devices.front().uid = "alsa:pcm:desk";
    }
    hal::ALSA backend(system.options());
    EXPECT_FALSE(backend.hasProperty(deviceWithUID(backend, "alsa:pcm:desk"), mute(0)));
    EXPECT_EQ(state->opened.load(), 0);
}

TEST(ALSAWatchNodes, CardNodesAreTheOnlyNamesThatCount) {
    // Card nodes are controlC<n> and pcmC<n>D<n> ending in p or c; every other name, hwC0D0 and
    // the empty name included, is ignored.
    for (const char* name : {"controlC0", "controlC12", "pcmC0D0p", "pcmC1D3c"}) EXPECT_TRUE(hal::isCardNodeName(name));
    for (const char* name : {"seq", "timer", "by-id", "hwC0D0", "midiC0D0", ""}) EXPECT_FALSE(hal::isCardNodeName(name));
}

TEST_F(ALSAMute, CardsPluggedInAndOutAreListedAndAnnounced) {
    zevro::testing_support::TemporaryFolder folder{"zevro-snd"};
    FakeSystem system;
    system.addCard("One", 2, {{"Master", 0, 2, true}});
    // The temporary folder is passed so the backend watches it for device nodes instead of the
    // machine's own.
    hal::ALSA backend(system.options(folder.path().string()));
    std::atomic<int> listChanges{0};
    std::atomic<int> defaultChanges{0};
    hal::ListenerID devices = 0;
    hal::ListenerID defaults = 0;
    // Listeners on the system object count device-list changes and default-output changes
    // separately.
    ASSERT_EQ(backend.addPropertyListener(
                  hal::kSystemObject, global(hal::selector::kDevices),
                  [&](hal::ObjectID, const std::vector<hal::PropertyAddress>&) { ++listChanges; }, devices),
              0);
    ASSERT_EQ(backend.addPropertyListener(
                  hal::kSystemObject, global(hal::selector::kDefaultOutputDevice),
                  [&](hal::ObjectID, const std::vector<hal::PropertyAddress>&) { ++defaultChanges; }, defaults),
              0);
    const auto one = deviceWithUID(backend, "alsa:One:0");
    ASSERT_NE(one, hal::kObjectUnknown);
    // The baseline includes the scan made at construction, so later comparisons count only
    // rescans.
    const int scansAtStart = system.scans.load();

    // Nodes that are not a card's are no reason to look again.
    std::ofstream(folder.path() / "seq") << "";
    std::ofstream(folder.path() / "timer") << "";
    // 200 ms is well past the 0.05 s settle time, so any rescan these names caused would already
    // have happened.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(system.scans.load(), scansAtStart);

    // A card arrives: its nodes come in a burst, read once they settle.
    auto two = system.addCard("Two", 4, {{"Master", 0, 4, false}});
    // The fake system lists the new card before its nodes appear, so the scan those nodes trigger
    // finds it.
    for (const char* node : {"controlC1", "pcmC1D0p", "pcmC1D0c"}) std::ofstream(folder.path() / node) << "";
    ASSERT_TRUE(waitUntil([&] { return deviceWithUID(backend, "alsa:Two:0") != hal::kObjectUnknown; }));
    ASSERT_TRUE(waitUntil([&] { return listChanges.load() == 1; }));
    // Three node events in one burst lead to a single rescan.
    EXPECT_EQ(system.scans.load(), scansAtStart + 1);
    const auto added = deviceWithUID(backend, "alsa:Two:0");
    // Four switch channels for four outputs give per-channel elements, so element 4 is channel 3,
    // flipped next.
    EXPECT_TRUE(backend.hasProperty(added, mute(4))) << "its mixer is in use at once";
    two->flipFromOutside("Master", 3, false);
    ASSERT_TRUE(waitUntil([&] { return readMute(backend, added, 4) == 1u; }));

    // ...and leaves again.
    {
        // The card leaves the fake system before its nodes are removed, so the rescan no longer
        // finds it.
        std::lock_guard guard(system.mutex);
        system.devices.pop_back();
        system.cards.pop_back();
    }
    for (const char* node : {"pcmC1D0c", "pcmC1D0p", "controlC1"}) fs::remove(folder.path() / node);
    ASSERT_TRUE(waitUntil([&] { return listChanges.load() == 2; }));
    EXPECT_EQ(deviceWithUID(backend, "alsa:Two:0"), hal::kObjectUnknown);
    std::uint32_t size = 0;
    // The removed device's id no longer names an object, so the answer is kBadObject rather than
    // an unknown property.
    EXPECT_EQ(backend.getPropertyDataSize(added, mute(4), size), hal::status::kBadObject);
    EXPECT_EQ(deviceWithUID(backend, "alsa:One:0"), one) << "the others keep their ids";
    EXPECT_EQ(defaultChanges.load(), 0) << "the first device stayed the default all along";

    // Back again: the same id.
    system.addCard("Two", 4, {{"Master", 0, 4, false}});
    // One control node is enough to trigger the rescan, and the returning uid must get its earlier
    // id back.
    std::ofstream(folder.path() / "controlC1") << "";
    ASSERT_TRUE(waitUntil([&] { return deviceWithUID(backend, "alsa:Two:0") == added; }));
}

TEST(ALSAMixerOnACard, EveryCardsMuteSwitchCanBeRead) {
    // Runs against the machine's real cards, and is skipped when there are none.
    const auto cards = hal::presentALSACardIDs();
    if (cards.empty()) {
        GTEST_SKIP() << "no sound card on this machine: the mixer path is covered through the fake mixer only";
    }
    // Read only: a test never changes the machine's own mutes.
    for (const auto& card : cards) {
        const auto port = hal::openALSAMixer(card);
        // Cards whose mixer cannot be opened, or that have no mute switch, are passed over.
        if (!port) continue;
        const auto control = hal::chooseMuteSwitch(port->playbackSwitches());
        if (!control) continue;
        for (std::uint32_t channel = 0; channel < control->channels; ++channel) {
            EXPECT_TRUE(port->isOn(*control, channel).has_value()) << card << " channel " << channel;
        }
        // One past the last channel must give nullopt, as the fake mixer does.
        EXPECT_FALSE(port->isOn(*control, control->channels).has_value());
    }
}
