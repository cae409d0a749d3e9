/*
 * Times MIDI input in two stages. The first parses lists of 32-bit words into events. The second
 * dispatches events through a MidiMapStore holding 500 bindings into a target that only counts
 * calls. The store is backed by a per-process temporary JSON file, and the bindings are encoded
 * and imported into it. The file is removed at the end.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Actions/MidiEvent.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"

namespace {

// A busy controller's traffic: notes, faders and bends across the channels,
// with a system word now and then.
std::vector<std::uint32_t> mixedWords(std::size_t count) {
    std::vector<std::uint32_t> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The channel cycles 0–15 and the data byte 0–127 as i grows.
        const auto channel = static_cast<std::uint8_t>(i % 16);
        const auto data = static_cast<std::uint8_t>(i % 128);
        switch (i % 5) {
            // Status bytes follow MIDI 1.0: 0x9n note on, 0xBn control change, 0xEn pitch bend and
            // 0x8n note off, with the channel in the low nibble; each kind takes one word in five.
            case 0: words.push_back(zevro::midi1Word(0, static_cast<std::uint8_t>(0x90 | channel), data, 100)); break;
            case 1: words.push_back(zevro::midi1Word(0, static_cast<std::uint8_t>(0xB0 | channel), data, data)); break;
            case 2: words.push_back(zevro::midi1Word(0, static_cast<std::uint8_t>(0xE0 | channel), data, 64)); break;
            case 3: words.push_back(zevro::midi1Word(0, static_cast<std::uint8_t>(0x80 | channel), data, 0)); break;
            default: words.push_back(0x10F80000u); break;
        }
    }
    return words;
}

void BM_ParseMIDIEventList(benchmark::State& state) {
    const std::vector<std::uint32_t> words = mixedWords(static_cast<std::size_t>(state.range(0)));
    const std::string source = "Desk";
    for (auto _ : state) benchmark::DoNotOptimize(zevro::parseMIDIEventList(words, source));
    // kIsIterationInvariantRate multiplies the word count by the iterations and divides by time,
    // giving words per second.
    state.counters["words/s"] =
        benchmark::Counter(static_cast<double>(words.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseMIDIEventList)->Arg(1)->Arg(64)->Arg(4096);

class CountingTarget final : public zevro::MidiBindingTarget {
public:
    // Every setter and dispatch bumps calls; both getters report -20 dB.
    std::uint64_t calls = 0;
    void dispatch(zevro::HotKeyAction) override { ++calls; }
    void setMuted(bool) override { ++calls; }
    void setDimmed(bool) override { ++calls; }
    void setVolumeDB(float) override { ++calls; }
    void setDimDB(float) override { ++calls; }
    void performTalkbackEvent(const zevro::TalkbackControlRuntime::Event&, bool) override { ++calls; }
    float requestedVolumeDB() const override { return -20.0f; }
    float dimDB() const override { return -20.0f; }
};

// 500 bindings over every mode; the events hit bindings near the end of the
// list, and a quarter of them match nothing.
void BM_DispatchEvents500Bindings(benchmark::State& state) {
    using Mode = zevro::MidiBinding::BindingMode;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zevro-midi-benchmark-" + std::to_string(::getpid()) + ".json");
    std::vector<zevro::MidiBinding> bindings;
    for (int i = 0; i < 500; ++i) {
        zevro::MidiBinding binding;
        // Odd bindings listen to "Desk" and even ones to "All MIDI Inputs".
        binding.sourceName = i % 2 ? "Desk" : "All MIDI Inputs";
        // Binding channels run 1–16, while event channels below are zero-based, hence near.channel
        // - 1.
        binding.channel = static_cast<std::uint8_t>(1 + i % 16);
        binding.kind = i % 3 ? zevro::MidiControlKind::cc(static_cast<std::uint8_t>(i % 128))
                             : zevro::MidiControlKind::note(static_cast<std::uint8_t>(i % 128));
        // i % 4 cycles the binding mode through the first four enumerators.
        binding.mode = static_cast<Mode>(i % 4);
        binding.actionRaw = "mono";
        binding.specialTarget = "volumeDB";
        // Only relative bindings get an explicit encoding.
        if (binding.mode == Mode::relative) binding.relativeEncoding = zevro::MidiBinding::RelativeEncoding::binaryOffset;
        bindings.push_back(binding);
    }
    zevro::MidiMapStore store(file);
    // The replace policy drops any bindings already stored before loading these 500.
    store.importBindings(zevro::MidiMapStore::encode(bindings), zevro::MidiMapStore::ImportPolicy::replace);
    CountingTarget target;
    store.setTarget(&target);

    std::vector<zevro::MidiEvent> events;
    for (int i = 0; i < 64; ++i) {
        // Event i copies binding 499 − 2i, so i = 0 hits binding 499 and i = 63 hits binding 373.
        const zevro::MidiBinding& near = bindings[static_cast<std::size_t>(499 - i * 2)];
        zevro::MidiEvent event{"Desk", static_cast<std::uint8_t>(near.channel - 1), near.kind, 100.0f};
        // i % 4 == 3 turns 16 of the 64 events into pitch bends that no binding uses.
        if (i % 4 == 3) event.kind = zevro::MidiControlKind::pitchBend();  // no binding
        events.push_back(event);
    }
    for (auto _ : state) store.dispatchEvents(events);
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(events.size()), benchmark::Counter::kIsIterationInvariantRate);
    benchmark::DoNotOptimize(target.calls);
    std::filesystem::remove(file);
}
BENCHMARK(BM_DispatchEvents500Bindings);

}  // namespace

BENCHMARK_MAIN();
