#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zevro::platform {
class UdpListener;
}

namespace zevro {

class OSCServer;

/// Loopback UDP fixtures of the self-check: ports proved free a moment ago,
/// the proof that an OSC server really listens on its port, and a foreign
/// process that holds a port and answers pings. Main thread (the waits run
/// the main queue in 5 ms slices).
namespace SelfCheckUDP {

/// A closed range of port numbers.
struct PortBand {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool contains(std::uint16_t port) const { return port >= first && port <= last; }
    bool operator==(const PortBand&) const = default;
};

/// Nominal bands (listen ports, send ports); on Linux they move below the
/// kernel's ephemeral floor, keeping their widths (see `bandsBelow`).
inline constexpr PortBand nominalListenBand{45000, 46899};
inline constexpr PortBand nominalSendBand{47000, 48899};
/// The OSC server's default ports, which no band may hold.
inline constexpr std::uint16_t defaultOSCListenPort = 41234;
inline constexpr std::uint16_t defaultOSCSendPort = 41235;

/// The first port of the kernel's ephemeral range ("ip_local_port_range"
/// text); none when unreadable.
std::optional<std::uint16_t> ephemeralFloor(const std::string& portRangeText);
/// The two bands for an ephemeral floor: the nominal bands when they lie
/// below it; else both moved down, widths and spacing kept, clear of the
/// OSC defaults.
std::pair<PortBand, PortBand> bandsBelow(std::optional<std::uint16_t> floor);
/// The bands of this machine (read once).
const PortBand& listenPortBand();
const PortBand& sendPortBand();

/// Records whether a listener became ready, failed (first failure kept) or
/// was cancelled. The listener's handlers hold it weakly.
class ListenerBind {
public:
    /// Installs the listener's handlers; the caller starts the listener.
    explicit ListenerBind(platform::UdpListener& listener);
    /// True when ready without a failure within the timeout.
    bool await(double timeoutSeconds);
    /// Stops the listener and records the cancellation.
    void cancel(platform::UdpListener& listener);
    bool cancelled() const;
    std::optional<std::string> failure() const;

private:
    struct State {
        mutable std::mutex lock;
        bool ready = false;
        std::optional<std::string> failure;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_;
};

/// A port of `band` that a loopback listener could bind just now (released
/// again); after 12 failed draws an unproven port of the band.
std::uint16_t reserve(const PortBand& band);

/// True when `server` (started on `listenPort`) answered a ping with a fresh
/// nonce, reported no bind error and holds a live connection; with
/// `bindAll`, its traces of the probe are cleared too. `pongSeen`, when
/// given, is asked instead of the probe's own socket.
bool proveListening(OSCServer& server, std::uint16_t listenPort, bool bindAll,
                    const std::function<bool(std::int32_t nonce)>& pongSeen = {});
/// The detail of the latest proof ("answered=… bindError=… live=… running=…").
const std::string& lastProofDetail();

/// The hog mode of the process: holds `port` and answers pings until a line
/// or the end of standard input (status 0), 30 s without input (4), no
/// listener for the port (2) or a listener failure (3). Never returns.
[[noreturn]] void runForeignPongHog(std::uint16_t port);

/// The parent's side of the hog: the program itself started in hog mode,
/// with pipes on its standard input and output.
class ForeignPongHog {
public:
    /// Starts the hog; false with `error` set when it cannot be started.
    ForeignPongHog();
    ~ForeignPongHog();
    ForeignPongHog(const ForeignPongHog&) = delete;
    ForeignPongHog& operator=(const ForeignPongHog&) = delete;

    /// Starts the program at `program` (the running program by default).
    bool start(std::uint16_t port, const std::string& program = "/proc/self/exe");
    /// The next line of the hog's output, waiting at most `timeoutSeconds`.
    std::optional<std::string> readLine(double timeoutSeconds);
    /// Ends the hog by closing its input; its exit status (or minus the
    /// signal), killed when it has not ended within `timeoutSeconds`.
    int finish(double timeoutSeconds = 5.0);
    const std::string& error() const { return error_; }

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::string error_;
    std::optional<int> status_;
};

}  // namespace SelfCheckUDP
}  // namespace zevro
