/*
 * Times the OSC codec and the bridge's state diff: encoding and parsing a bundle of 100 messages,
 * and diffing a full endpoint state against the last one sent. Messages are addressed from the
 * bridge's endpoint list, so hundredMessages reads the first 100 endpoints and fullState has one
 * message per endpoint.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ZevroMonitorApp/Remote/OSC.h"
#include "ZevroMonitorApp/Remote/OSCBridge.h"
#include "ZevroMonitorApp/Remote/OSCStateReadout.h"

namespace {

using namespace zevro;

// The largest bundle the server sends: 100 state messages of mixed kinds.
std::vector<OSCMessage> hundredMessages() {
    std::vector<OSCMessage> messages;
    const auto& all = OSCBridge::allEndpoints();
    for (std::size_t i = 0; i < 100; ++i) {
        // i % 3 picks the kind: i = 6 gives float32(-3.0), i = 4 gives int32(4), and i = 5 gives
        // the string "Source name 5".
        OSCArg arg = i % 3 == 0   ? OSCArg::float32(-0.5f * static_cast<float>(i))
                     : i % 3 == 1 ? OSCArg::int32(static_cast<std::int32_t>(i))
                                  : OSCArg::string("Source name " + std::to_string(i));
        messages.push_back({all[i], {std::move(arg)}});
    }
    return messages;
}

std::vector<OSCMessage> fullState(float volume) {
    std::vector<OSCMessage> state;
    for (const auto& address : OSCBridge::allEndpoints()) {
        // Built step by step: GCC 12 misreads a variant inside a braced list as uninitialised.
        OSCMessage message{address, {}};
        // Only the main volume address gets a varying float, so the two states differ in just that
        // message.
        message.args.push_back(address == "/FENTO/main_Volume" ? OSCArg::float32(volume) : OSCArg::int32(1));
        state.push_back(std::move(message));
    }
    return state;
}

void EncodeBundleOf100(benchmark::State& state) {
    const auto messages = hundredMessages();
    for (auto _ : state) benchmark::DoNotOptimize(OSC::encodeBundle(messages));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(EncodeBundleOf100);

void ParseBundleOf100(benchmark::State& state) {
    const auto wire = OSC::encodeBundle(hundredMessages());
    for (auto _ : state) benchmark::DoNotOptimize(OSC::parse(wire));
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(ParseBundleOf100);

// A debounced publish with one changed value out of 624.
void DiffOverFullState(benchmark::State& state) {
    const auto before = fullState(-20.0f);
    const auto after = fullState(-19.0f);
    OSCBridge::LastSentState last;
    // The first diff fills last with the "before" state, so the timed diffs each see one change.
    OSCBridge::diff(before, last);
    bool flip = false;
    for (auto _ : state) {
        // flip starts false, so the first timed call diffs "after" and later calls alternate, each
        // against the state sent just before.
        benchmark::DoNotOptimize(OSCBridge::diff(flip ? before : after, last));
        flip = !flip;
    }
    state.SetItemsProcessed(state.iterations() * 624);
}
BENCHMARK(DiffOverFullState);

}  // namespace

BENCHMARK_MAIN();
