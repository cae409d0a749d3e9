/*
 * Supports self-check tests of the OSC server over loopback UDP: picking port bands below the
 * machine's ephemeral range, reserving a port by test-binding it, proving a server answers a ping,
 * and a child process that answers pings. proveListening sends /FENTO/ping with a nonce and
 * accepts only a /FENTO/pong echoing it, while the child echoes whatever first argument it gets.
 * ForeignPongHog spawns this same program with --selfcheck-udp-hog, reads its output lines over a
 * pipe, and ends it by closing its input.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckUDP.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Net/UdpListener.h"
#include "ZevroMonitorApp/Remote/OSC.h"
#include "ZevroMonitorApp/Remote/OSCServer.h"
#include "ZevroMonitorApp/SelfCheck/SelfCheckWait.h"

extern char** environ;

namespace zevro::SelfCheckUDP {
namespace {

// Seconds: bindTimeout per reservation attempt, exchangeSeconds for the ping exchange and again
// for the cleanup wait, resendSeconds between pings; clientLifetimeMargin is how far ahead pruning
// looks; hogIdleSeconds bounds a child nobody ends.
constexpr double bindTimeout = 5.0;
constexpr int reserveDraws = 12;
constexpr double exchangeSeconds = 5.0;
constexpr double resendSeconds = 0.1;
constexpr double clientLifetimeMargin = 16.0;
constexpr int hogIdleSeconds = 30;
/// Ports below this need privileges.
constexpr std::uint16_t firstUnprivilegedPort = 1024;

// Pre-incremented by each proof, so nonces differ between calls within one process.
std::int32_t handshakeToken = 0x5e1f0000;
// Overwritten by each proof that gets past the port check; lastProofDetail returns a reference to
// it.
std::string proofDetail;

platform::SerialQueue& reserveQueue() {
    static platform::SerialQueue queue("selfcheck.udp.reserve");
    return queue;
}

std::uint16_t draw(const PortBand& band) {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> distribution(band.first, band.last);
    return static_cast<std::uint16_t>(distribution(generator));
}

platform::UdpEndpoint loopback(std::uint16_t port) {
    platform::UdpEndpoint endpoint;
    auto& address = reinterpret_cast<sockaddr_in&>(endpoint.address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endpoint.length = sizeof(sockaddr_in);
    return endpoint;
}

bool isPongFor(const OSCMessage& message, std::int32_t nonce) {
    // A pong with no arguments or a different first value is rejected.
    if (message.address != "/FENTO/pong" || message.args.empty()) return false;
    const std::int32_t* value = message.args.front().asInt32();
    return value && *value == nonce;
}

void writeLine(const std::string& line) {
    // Writes straight to descriptor 1 rather than through stdio, so the line is out even though
    // the child leaves by _Exit; retries on EINTR and short writes.
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// --- Bands ---------------------------------------------------------------------

std::optional<std::uint16_t> ephemeralFloor(const std::string& portRangeText) {
    // Expects two numbers, first and last; "32768 60999" gives 32768, while empty text, "0 10" and
    // "5000 4000" give nullopt.
    std::istringstream in(portRangeText);
    long first = 0;
    long last = 0;
    if (!(in >> first >> last) || first < 1 || first > 65535 || last < first) return std::nullopt;
    return static_cast<std::uint16_t>(first);
}

std::pair<PortBand, PortBand> bandsBelow(std::optional<std::uint16_t> floor) {
    // Both bands move as one block of span ports, from the listen band's first port to the send
    // band's last, keeping widths and offset. With a floor at or below the send band's end, the
    // block ends at floor - 1: span 100 and floor 32768 give base 32668. A block over the OSC
    // default ports moves to end just below the default listen port; 1024 is the lowest base.
    const int listenWidth = nominalListenBand.last - nominalListenBand.first;
    const int sendOffset = nominalSendBand.first - nominalListenBand.first;
    const int span = nominalSendBand.last - nominalListenBand.first + 1;
    int base = nominalListenBand.first;
    if (floor && *floor <= nominalSendBand.last) base = static_cast<int>(*floor) - span;
    // Neither band may hold the OSC server's default ports.
    const auto holdsDefaults = [&](int b) {
        return b <= defaultOSCSendPort && b + span - 1 >= defaultOSCListenPort;
    };
    if (holdsDefaults(base)) base = defaultOSCListenPort - span;
    base = std::max<int>(base, firstUnprivilegedPort);
    const auto band = [](int first, int width) {
        return PortBand{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(first + width)};
    };
    return {band(base, listenWidth), band(base + sendOffset, nominalSendBand.last - nominalSendBand.first)};
}

namespace {
const std::pair<PortBand, PortBand>& machineBands() {
    static const std::pair<PortBand, PortBand> bands = [] {
        // An unreadable file leaves the text empty, so the nominal base is used.
        std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
        std::stringstream text;
        text << in.rdbuf();
        return bandsBelow(ephemeralFloor(text.str()));
    }();
    return bands;
}
}  // namespace

const PortBand& listenPortBand() { return machineBands().first; }
const PortBand& sendPortBand() { return machineBands().second; }

// --- ListenerBind --------------------------------------------------------------

ListenerBind::ListenerBind(platform::UdpListener& listener) : state_(std::make_shared<State>()) {
    // Handlers hold only a weak pointer, so a callback after this bind is gone does nothing; only
    // the first failure is kept.
    std::weak_ptr<State> weak = state_;
    listener.onReady = [weak] {
        if (auto state = weak.lock()) {
            std::lock_guard guard(state->lock);
            state->ready = true;
        }
    };
    listener.onFailure = [weak](const std::string& description) {
        if (auto state = weak.lock()) {
            std::lock_guard guard(state->lock);
            if (!state->failure) state->failure = description;
        }
    };
}

bool ListenerBind::await(double timeoutSeconds) {
    // True only if the listener became ready with no failure recorded; a timeout gives false.
    bool failed = false;
    const auto settled = [&] {
        std::lock_guard guard(state_->lock);
        failed = state_->failure.has_value();
        return failed || state_->ready;
    };
    SelfCheckWait::until(settled, timeoutSeconds);
    std::lock_guard guard(state_->lock);
    return state_->ready && !state_->failure;
}

void ListenerBind::cancel(platform::UdpListener& listener) {
    listener.stop();
    std::lock_guard guard(state_->lock);
    state_->cancelled = true;
}

bool ListenerBind::cancelled() const {
    std::lock_guard guard(state_->lock);
    return state_->cancelled;
}

std::optional<std::string> ListenerBind::failure() const {
    std::lock_guard guard(state_->lock);
    return state_->failure;
}

// --- Reservation ---------------------------------------------------------------

std::uint16_t reserve(const PortBand& band) {
    for (int attempt = 0; attempt < reserveDraws; ++attempt) {
        const std::uint16_t port = draw(band);
        if (port == 0) continue;
        platform::UdpListener listener(reserveQueue());
        ListenerBind bind(listener);
        listener.start({{"127.0.0.1"}}, port);
        const bool ok = bind.await(bindTimeout);
        // Released before it is handed out.
        bind.cancel(listener);
        // Waiting for an empty task on the serial reserve queue lets the listener's queued
        // callbacks finish before listener and bind leave scope.
        reserveQueue().sync([] {});
        if (ok) return port;
    }
    return draw(band);
}

// --- Proof ---------------------------------------------------------------------

const std::string& lastProofDetail() { return proofDetail; }

bool proveListening(OSCServer& server, std::uint16_t listenPort, bool bindAll,
                    const std::function<bool(std::int32_t nonce)>& pongSeen) {
    // Port 0 returns false at once, before the nonce or proofDetail change.
    if (listenPort == 0) return false;
    const std::int32_t nonce = ++handshakeToken;

    struct Shared {
        std::mutex lock;
        std::optional<std::string> bindError;
        bool pong = false;
    };
    auto shared = std::make_shared<Shared>();
    const OSCServer::ErrorHandler kept = server.errorHandler();
    // The wrapper records the first server error of this proof and still forwards every message to
    // the caller's handler.
    server.setErrorHandler([shared, kept](const std::string& message) {
        {
            std::lock_guard guard(shared->lock);
            if (!shared->bindError) shared->bindError = message;
        }
        if (kept) kept(message);
    });
    // Every return puts the caller's handler back first.
    struct Restore {
        // kept refers to the local above; restore, declared after it, is destroyed first, so the
        // reference stays valid.
        OSCServer& server;
        const OSCServer::ErrorHandler& kept;
        ~Restore() { server.setErrorHandler(kept); }
    } restore{server, kept};

    platform::SerialQueue probeQueue("selfcheck.udp.probe");
    platform::UdpListener probe(probeQueue);
    // Only a pong echoing this call's nonce sets the flag.
    probe.onDatagram = [shared, nonce](const platform::UdpEndpoint&, std::span<const std::uint8_t> bytes) {
        for (const OSCMessage& message : OSC::parse(bytes, 0)) {
            if (isPongFor(message, nonce)) {
                std::lock_guard guard(shared->lock);
                shared->pong = true;
            }
        }
    };
    probe.start({{"127.0.0.1"}}, 0);
    const OSCBytes datagram = OSCMessage{"/FENTO/ping", {OSCArg::int32(nonce)}}.encode();
    const platform::UdpEndpoint target = loopback(listenPort);

    const auto bindError = [&] {
        std::lock_guard guard(shared->lock);
        return shared->bindError;
    };
    const auto seen = [&] {
        if (pongSeen) return pongSeen(nonce);
        std::lock_guard guard(shared->lock);
        return shared->pong;
    };
    std::optional<std::chrono::steady_clock::time_point> lastSend;
    bool pong = false;
    SelfCheckWait::until(
        [&] {
            // A server error ends the wait at once; otherwise the first ping goes out immediately
            // and another whenever resendSeconds have passed at a re-check.
            if (bindError()) return true;
            if (!lastSend || secondsSince(*lastSend) >= resendSeconds) {
                probe.sendTo(target, datagram);
                lastSend = std::chrono::steady_clock::now();
            }
            pong = seen();
            return pong;
        },
        exchangeSeconds);
    // One more look catches a pong that landed at the deadline, unless an error was recorded.
    if (!bindError()) pong = pong || seen();
    const std::optional<std::string> error = bindError();
    const bool answered = pong && !error;
    // Stopping the probe and draining its queue lets its handlers finish before both are
    // destroyed.
    probe.stop();
    probeQueue.sync([] {});

    const std::size_t live = server.liveConnectionCount();
    proofDetail = std::string("answered=") + (answered ? "true" : "false") + " bindError=" + error.value_or("nil") +
                  " live=" + std::to_string(live) + " running=" + (server.isRunning() ? "true" : "false");
    // Success needs an answered ping and at least one live connection; without bindAll that is
    // enough.
    if (!answered || live == 0) return false;
    if (!bindAll) return true;
    // The probe clears its own registration (one second past the client lifetime).
    server.pruneRemoteClients(platform::Clock::now() + clientLifetimeMargin);
    // With bindAll, the server must also report no remote clients and no live connections within
    // exchangeSeconds.
    return SelfCheckWait::until(
        [&] { return server.remoteClientCount() == 0 && server.liveConnectionCount() == 0; }, exchangeSeconds);
}

// --- The hog -------------------------------------------------------------------

void runForeignPongHog(std::uint16_t port) {
    // Child process body; exit status 2 for port 0, 3 when binding fails, 4 after hogIdleSeconds,
    // and 0 after printing "answered N".
    if (port == 0) {
        writeLine("failed construct");
        std::_Exit(2);
    }
    // Static so the capture-free handlers below can reach the listener and counter, and so they
    // live until _Exit.
    static platform::SerialQueue queue("selfcheck.udp.hog");
    static platform::UdpListener listener(queue);
    static std::atomic<std::int64_t> answered{0};
    listener.onReady = [] { writeLine("ready"); };
    listener.onFailure = [](const std::string& description) {
        writeLine("failed " + description);
        std::_Exit(3);
    };
    listener.onDatagram = [](const platform::UdpEndpoint& from, std::span<const std::uint8_t> bytes) {
        for (const OSCMessage& message : OSC::parse(bytes, 0)) {
            if (message.address != "/FENTO/ping") continue;
            // Echoes the ping's first argument, or int32 0 when there is none, so any nonce is
            // answered.
            const OSCArg echo = message.args.empty() ? OSCArg::int32(0) : message.args.front();
            listener.sendTo(from, OSCMessage{"/FENTO/pong", {echo}}.encode());
            ++answered;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    listener.start({{"127.0.0.1"}}, port);
    // A line or the end of input ends the hog; a forgotten hog ends itself.
    for (;;) {
        const double left = hogIdleSeconds - secondsSince(started);
        if (left <= 0) std::_Exit(4);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The extra 1 ms lets a rounded-down wait still reach the deadline; a timeout loops back
        // to the deadline check.
        const int ready = ::poll(&input, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == '\n') break;
    }
    queue.sync([] {});
    writeLine("answered " + std::to_string(answered.load()));
    std::_Exit(0);
}

ForeignPongHog::ForeignPongHog() = default;

ForeignPongHog::~ForeignPongHog() {
    if (pid_ > 0 && !status_) finish(2.0);
    if (output_ >= 0) ::close(output_);
}

bool ForeignPongHog::start(std::uint16_t port, const std::string& program) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the child's own standard input and output only.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const std::string portText = std::to_string(port);
    std::vector<std::string> arguments{program, "--selfcheck-udp-hog", portText};
    std::vector<char*> argv;
    for (std::string& each : arguments) argv.push_back(each.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (result != 0) {
        error_ = std::strerror(result);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    pid_ = pid;
    input_ = toChild[1];
    output_ = fromChild[0];
    return true;
}

// Returns the next newline-terminated line, reading more as needed; at end of output the
// unterminated rest comes back once, and nullopt means timeout or nothing left.
std::optional<std::string> ForeignPongHog::readLine(double timeoutSeconds) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const double left = timeoutSeconds - secondsSince(started);
        if (output_ < 0 || left <= 0) return std::nullopt;
        pollfd fd{output_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string rest;
            rest.swap(buffered_);
            if (rest.empty()) return std::nullopt;
            return rest;
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ForeignPongHog::finish(double timeoutSeconds) {
    if (status_) return *status_;
    // Closing the child's input is what tells it to print its count and exit with 0.
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (pid_ <= 0) return -1;
    const auto started = std::chrono::steady_clock::now();
    int raw = 0;
    pid_t done = 0;
    // Polls every 5 ms up to timeoutSeconds, then kills with SIGKILL and waits without limit.
    while ((done = ::waitpid(pid_, &raw, WNOHANG)) == 0 && secondsSince(started) < timeoutSeconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    // An exit code, or the negated signal number, so a killed child gives -9.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return *status_;
}

}  // namespace zevro::SelfCheckUDP
