/*
 * Runs an ALSA sequencer client with one writable port and a reader thread. open creates the
 * client, subscribes it to system announcements and starts read. read polls the sequencer together
 * with an eventfd, turns each event into one word batched per source in batches_, and then calls
 * the callbacks on the reader thread. close signals the eventfd, joins the reader and releases
 * everything. sources and connect query and subscribe through the same handle.
 */
#include "Platform/MIDI/MidiSequencer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Platform/MIDI/SequencerEventWord.h"

namespace zevro::platform {
namespace {

snd_seq_t* seq(void* handle) { return static_cast<snd_seq_t*>(handle); }

}  // namespace

MidiSequencer::~MidiSequencer() { close(); }

std::optional<MidiSequencer::OpenFailure> MidiSequencer::open(std::string_view clientName, std::string_view portName,
                                                              Callbacks callbacks) {
    // Reopening tears down any previous client and reader first, so one object never holds two
    // handles or threads.
    close();
    snd_seq_t* handle = nullptr;
    int status = snd_seq_open(&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (status < 0) return OpenFailure{Stage::client, status};
    status = snd_seq_set_client_name(handle, std::string(clientName).c_str());
    if (status < 0) {
        snd_seq_close(handle);
        return OpenFailure{Stage::client, status};
    }
    const int client = snd_seq_client_id(handle);
    const int port = snd_seq_create_simple_port(handle, std::string(portName).c_str(),
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // Either a bad client id or a failed port creation closes the handle; when both fail, the
    // client's code is reported.
    if (client < 0 || port < 0) {
        snd_seq_close(handle);
        return OpenFailure{Stage::port, client < 0 ? client : port};
    }
    // The eventfd is the only way close can wake the reader, whose poll waits with no timeout.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const int error = -errno;
        snd_seq_close(handle);
        return OpenFailure{Stage::port, error};
    }
    // Without announcements the list is only refreshed when asked.
    snd_seq_connect_from(handle, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);

    // Every member read uses is set before the thread starts, since read takes handle_ and wakeFd_
    // without a lock.
    handle_ = handle;
    client_ = client;
    port_ = port;
    wakeFd_ = wakeFd;
    callbacks_ = std::move(callbacks);
    reader_ = std::thread([this] { read(); });
    return std::nullopt;
}

void MidiSequencer::close() {
    if (!handle_) return;
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable, so the reader's poll returns and the
    // thread ends.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    // The fd and handle are released only after the join, because the reader polls them until it
    // returns.
    if (reader_.joinable()) reader_.join();
    ::close(wakeFd_);
    snd_seq_close(seq(handle_));
    handle_ = nullptr;
    client_ = -1;
    port_ = -1;
    wakeFd_ = -1;
    callbacks_ = {};
    batches_.clear();
}

void MidiSequencer::read() {
    snd_seq_t* handle = seq(handle_);
    // fds[0] is the wake eventfd and the sequencer's descriptors follow it; a negative count is
    // taken as zero, so the wake entry is always there.
    const int count = snd_seq_poll_descriptors_count(handle, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
    fds[0] = {wakeFd_, POLLIN, 0};
    snd_seq_poll_descriptors(handle, fds.data() + 1, static_cast<unsigned>(fds.size() - 1), POLLIN);
    for (;;) {
        for (pollfd& fd : fds) fd.revents = 0;
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            // An interrupted poll is retried; any other poll error ends the reader, after which no
            // batch is announced.
            if (errno == EINTR) continue;
            return;
        }
        // A wake from close ends the loop without draining input still pending on the sequencer.
        if (fds[0].revents) return;
        bool sourcesChanged = false;
        // Input is drained until the non-blocking read reports nothing, so one wake-up can queue
        // many words before any callback runs.
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int status = snd_seq_event_input(handle, &event);
            if (status == -ENOSPC) continue;  // the kernel's buffer overran: those events are gone
            if (status < 0 || !event) break;  // -EAGAIN: nothing more this wake-up
            if (isSourceListAnnouncement(*event)) {
                sourcesChanged = true;
            } else if (const std::optional<std::uint32_t> word = midi1WordForSequencerEvent(*event)) {
                batches_.add(reference(event->source.client, event->source.port), *word);
            }
        }
        // endWakeUp returns a copy, so batchReady runs without the queue's lock and may call take.
        for (std::uint32_t source : batches_.endWakeUp()) {
            if (callbacks_.batchReady) callbacks_.batchReady(source);
        }
        // Several announcements in one wake-up give a single sourcesChanged call.
        if (sourcesChanged && callbacks_.sourcesChanged) callbacks_.sourcesChanged();
    }
}

std::vector<MidiSequencer::Source> MidiSequencer::sources() const {
    std::vector<Source> found;
    if (!handle_) return found;
    snd_seq_t* handle = seq(handle_);
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_malloc(&clientInfo);
    snd_seq_port_info_malloc(&portInfo);
    constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    // Querying from client -1 walks every client in order; the system client and this client are
    // skipped.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(handle, clientInfo) >= 0) {
        const int client = snd_seq_client_info_get_client(clientInfo);
        if (client == SND_SEQ_CLIENT_SYSTEM || client == client_) continue;
        snd_seq_port_info_set_client(portInfo, client);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(handle, portInfo) >= 0) {
            const unsigned capability = snd_seq_port_info_get_capability(portInfo);
            // Only ports both readable and subscribable for reading, and not marked no-export, are
            // listed.
            if ((capability & kReadable) != kReadable || (capability & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            const char* name = snd_seq_port_info_get_name(portInfo);
            Source source{reference(client, snd_seq_port_info_get_port(portInfo)), std::nullopt};
            // An empty port name leaves the source unnamed rather than naming it "".
            if (name && *name) source.name = name;
            found.push_back(std::move(source));
        }
    }
    snd_seq_port_info_free(portInfo);
    snd_seq_client_info_free(clientInfo);
    return found;
}

int MidiSequencer::connect(std::uint32_t source) {
    if (!handle_) return -ENODEV;
    // The source is split as client = source >> 8 and port = source & 0xFF; for example, 0x1400
    // subscribes to client 20, port 0.
    const int status = snd_seq_connect_from(seq(handle_), port_, static_cast<int>(source >> 8),
                                            static_cast<int>(source & 0xFF));
    // -EBUSY, an existing subscription, counts as success, so connecting twice returns 0.
    return status == -EBUSY ? 0 : status;
}

}  // namespace zevro::platform
