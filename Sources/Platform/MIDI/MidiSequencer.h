#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/MIDI/MidiBatchQueue.h"

namespace zevro::platform {

/// A MIDI input client on the ALSA sequencer: one writable port that every
/// readable port can be connected to, and a reader thread that turns note,
/// control change and pitch-bend events into MIDI 1.0 words batched per
/// source (`batches`). The reader calls back from its own thread: once per
/// newly pending source batch, and once per wake-up that saw a client or
/// port come, go or change. Other members belong to one control thread.
class MidiSequencer {
public:
    /// A readable port of another client.
    struct Source {
        std::uint32_t reference = 0;
        /// None when the port has no name.
        std::optional<std::string> name;
    };

    struct Callbacks {
        std::function<void(std::uint32_t source)> batchReady;
        std::function<void()> sourcesChanged;
    };

    enum class Stage { client, port };
    struct OpenFailure {
        Stage stage;
        /// Negative errno.
        int status;
    };

    /// A source's reference: client number and port number.
    static constexpr std::uint32_t reference(int client, int port) {
        return (static_cast<std::uint32_t>(client) << 8) | static_cast<std::uint32_t>(port & 0xFF);
    }

    MidiSequencer() = default;
    ~MidiSequencer();
    MidiSequencer(const MidiSequencer&) = delete;
    MidiSequencer& operator=(const MidiSequencer&) = delete;

    /// Opens the client and its port, subscribes to the system's
    /// announcements and starts the reader. Nothing stays open on failure.
    std::optional<OpenFailure> open(std::string_view clientName, std::string_view portName, Callbacks callbacks);
    /// Stops the reader and closes the client; pending batches are dropped.
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    int clientNumber() const { return client_; }
    int portNumber() const { return port_; }

    /// Every readable, subscribable port except the system's and our own, in
    /// client then port order; empty when closed.
    std::vector<Source> sources() const;
    /// Connects a source to our port; 0 also when already connected, else a
    /// negative errno.
    int connect(std::uint32_t source);

    MidiBatchQueue& batches() { return batches_; }

private:
    void read();

    void* handle_ = nullptr;  // snd_seq_t
    int client_ = -1;
    int port_ = -1;
    int wakeFd_ = -1;
    Callbacks callbacks_;
    MidiBatchQueue batches_;
    std::thread reader_;
};

}  // namespace zevro::platform
