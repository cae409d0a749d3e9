// Messages per second from a loopback socket through receive, decode and
// apply, for our server and, side by side, for a liblo server thread doing
// the same with a counting method handler; single messages (argument 1) and
// bundles of ten (argument 10).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "ZevroMonitorApp/Remote/OSCServer.h"

using namespace zevro;

namespace {

// Packets in flight: well inside the socket buffer and half the per-sender
// cap, so the flood guard never drops one of a burst.
constexpr int burst = 32;

class CountingApplication final : public OSCApplication {
public:
    std::vector<OSCMessage> snapshot() override { return {}; }
    void beginBatch() override {}
    void apply(const OSCMessage&, const std::string&) override { ++applied; }
    void endBatch() override {}
    std::optional<OSCArg> value(std::string_view) override { return std::nullopt; }
    bool setTalkbackHeld(bool, const std::string&) override { return false; }
    std::optional<std::set<std::string>> talkbackHolders() override { return std::nullopt; }
    std::uint64_t applied = 0;
};

class Sender {
public:
    explicit Sender(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ~Sender() { close(fd_); }
    void send(const OSCBytes& packet) const { ::send(fd_, packet.data(), packet.size(), 0); }

private:
    int fd_ = -1;
};

const OSCBytes& packet(std::int64_t messages) {
    static const OSCBytes single = OSCMessage{"/FENTO/main_Volume", {OSCArg::float32(-20.0f)}}.encode();
    static const OSCBytes bundle = [] {
        std::vector<OSCMessage> ten;
        for (int i = 0; i < 10; ++i) ten.push_back({"/FENTO/source" + std::to_string(i + 1) + "_Volume", {OSCArg::float32(-20.0f)}});
        return OSC::encodeBundle(ten);
    }();
    return messages == 1 ? single : bundle;
}

// Waits for `target`, giving up on a burst that lost a datagram.
template <typename Count, typename Pump>
bool await(Count count, std::uint64_t target, Pump pump) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (count() < target) {
        pump();
        if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
}

void BM_OSCServerReceiveApply(benchmark::State& state) {
    auto app = std::make_shared<CountingApplication>();
    OSCServer::Settings settings;
    settings.listenPort = 0;
    auto server = OSCServer::make(settings, app);
    server->start();
    const Sender sender(server->boundPort());
    const auto& bytes = packet(state.range(0));
    std::uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) sender.send(bytes);
        sent += burst * static_cast<std::uint64_t>(state.range(0));
        // The main thread sleeps in the GLib loop until the server posts, as
        // in the program; spinning on the queue would steal the server's core.
        if (!await([&] { return app->applied; }, sent, [] { g_main_context_iteration(nullptr, TRUE); })) {
            state.SkipWithError("datagrams lost");
            break;
        }
    }
    server->stop();
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}
BENCHMARK(BM_OSCServerReceiveApply)->Arg(1)->Arg(10)->UseRealTime();

std::atomic<std::uint64_t> loCount{0};
int countingHandler(const char*, const char*, lo_arg**, int, lo_message, void*) {
    loCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void BM_LibloServerReceiveApply(benchmark::State& state) {
    lo_server_thread thread = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
    lo_server_thread_add_method(thread, nullptr, nullptr, countingHandler, nullptr);
    lo_server_thread_start(thread);
    const Sender sender(static_cast<std::uint16_t>(lo_server_thread_get_port(thread)));
    loCount = 0;
    const auto& bytes = packet(state.range(0));
    std::uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) sender.send(bytes);
        sent += burst * static_cast<std::uint64_t>(state.range(0));
        if (!await([] { return loCount.load(); }, sent, [] { std::this_thread::yield(); })) {
            state.SkipWithError("datagrams lost");
            break;
        }
    }
    lo_server_thread_stop(thread);
    lo_server_thread_free(thread);
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}
BENCHMARK(BM_LibloServerReceiveApply)->Arg(1)->Arg(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
