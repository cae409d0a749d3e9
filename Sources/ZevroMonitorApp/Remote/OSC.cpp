/*
 * Reads and writes OSC packets: padded strings, big-endian 32-bit ints and floats, blobs and
 * nested bundles. Parsing works in two stages. parseStructurally and parseMessage check the
 * packet's whole layout and give nothing on any fault. OSC::parse then drops individual messages
 * whose floats are non-finite or too large, keeping the rest of a bundle. Encoding appends into
 * one byte vector: encodeBundle patches each element's size after writing it, and encodeBundleRuns
 * splits long lists into several bundles within count and byte limits.
 */
#include "ZevroMonitorApp/Remote/OSC.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Platform/Text/UnicodeText.h"

namespace zevro {

namespace {

// The explicit length keeps the trailing zero byte as part of the compared marker.
constexpr std::string_view bundleMarker{"#bundle\0", 8};
// The 8-byte marker plus the 8-byte time tag.
constexpr std::size_t bundleHeaderSize = 16;

// Content plus its zero terminator, rounded up to four bytes: 3 gives 4, 4 gives 8 and 0 gives 4.
std::size_t paddedLength(std::size_t contentBytes) { return (contentBytes + 4) & ~std::size_t{3}; }

std::uint32_t readBigEndian32(std::span<const std::uint8_t> data, std::size_t offset) {
    return (std::uint32_t{data[offset]} << 24) | (std::uint32_t{data[offset + 1]} << 16) |
           (std::uint32_t{data[offset + 2]} << 8) | std::uint32_t{data[offset + 3]};
}

void appendBigEndian32(OSCBytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendPaddedString(OSCBytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + (paddedLength(text.size()) - text.size()), 0);
}

bool isBundle(std::span<const std::uint8_t> data) {
    return data.size() >= bundleMarker.size() &&
           std::memcmp(data.data(), bundleMarker.data(), bundleMarker.size()) == 0;
}

// Needs a terminator inside the data, valid UTF-8 content and padding within bounds; `offset`
// advances only on success. Example: "/ypr" occupies 8 bytes.
std::optional<std::string> readPaddedString(std::span<const std::uint8_t> data, std::size_t& offset) {
    if (offset >= data.size()) return std::nullopt;
    const auto* begin = data.data() + offset;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(begin, 0, data.size() - offset));
    if (zero == nullptr) return std::nullopt;
    const auto length = static_cast<std::size_t>(zero - begin);
    std::string_view text{reinterpret_cast<const char*>(begin), length};
    if (!platform::isValidUTF8(text)) return std::nullopt;
    const std::size_t end = offset + paddedLength(length);
    if (end > data.size()) return std::nullopt;
    offset = end;
    return std::string{text};
}

// Walks the elements of a bundle; `element` returns false to abandon the
// whole bundle. Every size is checked against the bytes left before use.
template <typename Element>
bool forEachBundleElement(std::span<const std::uint8_t> data, Element&& element) {
    if (data.size() < bundleHeaderSize) return false;
    std::size_t offset = bundleHeaderSize;
    while (offset < data.size()) {
        if (data.size() - offset < 4) return false;
        // Sizes are read as signed, so one with the top bit set counts as non-positive and is
        // refused along with zero.
        const auto size = static_cast<std::int32_t>(readBigEndian32(data, offset));
        offset += 4;
        // The size is compared against the bytes remaining rather than added to offset, so the
        // check cannot overflow.
        if (size <= 0 || static_cast<std::size_t>(size) > data.size() - offset) return false;
        if (!element(data.subspan(offset, static_cast<std::size_t>(size)))) return false;
        offset += static_cast<std::size_t>(size);
    }
    return true;
}

std::optional<OSCMessage> parseMessage(std::span<const std::uint8_t> data) {
    // A message must start with '/', which also tells it apart from a bundle.
    if (data.empty() || data[0] != '/') return std::nullopt;
    std::size_t offset = 0;
    auto address = readPaddedString(data, offset);
    if (!address) return std::nullopt;
    // A missing type-tag string is refused rather than read as no arguments.
    if (offset >= data.size() || data[offset] != ',') return std::nullopt;
    auto tags = readPaddedString(data, offset);
    if (!tags) return std::nullopt;

    OSCMessage message{std::move(*address), {}};
    // Skips the leading comma. An unknown tag refuses the whole message, since the layout of the
    // bytes after it cannot be known.
    for (const char tag : std::string_view{*tags}.substr(1)) {
        const std::size_t left = data.size() - offset;
        switch (tag) {
            case 'i':
            case 'f': {
                if (left < 4) return std::nullopt;
                const std::uint32_t bits = readBigEndian32(data, offset);
                offset += 4;
                message.args.push_back(tag == 'i' ? OSCArg::int32(static_cast<std::int32_t>(bits))
                                                  : OSCArg::float32(std::bit_cast<float>(bits)));
                break;
            }
            case 's': {
                auto text = readPaddedString(data, offset);
                if (!text) return std::nullopt;
                message.args.push_back(OSCArg::string(std::move(*text)));
                break;
            }
            case 'b': {
                if (left < 4) return std::nullopt;
                const std::uint32_t size = readBigEndian32(data, offset);
                // A size with the top bit set is refused, as bundle element sizes are.
                if (size & 0x8000'0000u) return std::nullopt;
                // Blob data pads to a multiple of four without a terminator: 5 bytes take 8.
                const std::size_t padded = (std::size_t{size} + 3) & ~std::size_t{3};
                // left is at least 4 here, so the subtraction cannot wrap.
                if (padded > left - 4) return std::nullopt;
                const auto* bytes = data.data() + offset + 4;
                message.args.push_back(OSCArg::blob(OSCBytes(bytes, bytes + size)));
                offset += 4 + padded;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return message;
}

// Decodes one message or bundle without the numeric filter; nullopt on any fault.
std::optional<std::vector<OSCMessage>> parseStructurally(std::span<const std::uint8_t> data, int depth) {
    if (data.empty() || depth > OSC::maxBundleDepth) return std::nullopt;
    if (isBundle(data)) {
        std::vector<OSCMessage> messages;
        const bool whole = forEachBundleElement(data, [&](std::span<const std::uint8_t> element) {
            auto inner = parseStructurally(element, depth + 1);
            // An element that fails or is an empty bundle abandons the enclosing bundle too.
            if (!inner || inner->empty()) return false;
            for (auto& message : *inner) messages.push_back(std::move(message));
            return true;
        });
        // An empty bundle counts as a fault at this level, so a nested empty bundle fails its
        // parent.
        if (!whole || messages.empty()) return std::nullopt;
        return messages;
    }
    auto message = parseMessage(data);
    if (!message) return std::nullopt;
    return std::vector<OSCMessage>{std::move(*message)};
}

}  // namespace

char OSCArg::typeTag() const {
    static constexpr char tags[] = {'i', 'f', 's', 'b'};
    // Indexed by the variant's alternative, so this table's order has to follow OSCArg's
    // alternatives.
    return tags[value.index()];
}

void OSCMessage::encodeInto(OSCBytes& out) const {
    appendPaddedString(out, address);
    std::string tags{","};
    for (const auto& arg : args) tags.push_back(arg.typeTag());
    appendPaddedString(out, tags);
    for (const auto& arg : args) {
        if (const auto* i = arg.asInt32()) {
            appendBigEndian32(out, static_cast<std::uint32_t>(*i));
        } else if (const auto* f = arg.asFloat32()) {
            appendBigEndian32(out, std::bit_cast<std::uint32_t>(*f));
        } else if (const auto* s = arg.asString()) {
            appendPaddedString(out, *s);
        } else if (const auto* b = arg.asBlob()) {
            appendBigEndian32(out, static_cast<std::uint32_t>(b->size()));
            out.insert(out.end(), b->begin(), b->end());
            // Blob data pads without a terminator: 5 bytes get 3 zeros, and 8 bytes get none.
            out.resize(out.size() + ((4 - b->size() % 4) % 4), 0);
        }
    }
}

OSCBytes OSCMessage::encode() const {
    OSCBytes out;
    encodeInto(out);
    return out;
}

namespace OSC {

std::vector<OSCMessage> parse(std::span<const std::uint8_t> data, int depth) {
    // Faults give an empty vector rather than none, so callers can loop over the result directly.
    if (data.empty() || depth > maxBundleDepth) return {};
    if (!isBundle(data)) {
        auto message = parseMessage(data);
        if (!message || !isNumericallyValid(*message)) return {};
        return {std::move(*message)};
    }
    std::vector<OSCMessage> accepted;
    // A structural fault anywhere discards every message, while a bad float drops only its own
    // message.
    const bool whole = forEachBundleElement(data, [&](std::span<const std::uint8_t> element) {
        auto inner = parseStructurally(element, depth + 1);
        if (!inner || inner->empty()) return false;
        for (auto& message : *inner) {
            if (isNumericallyValid(message)) accepted.push_back(std::move(message));
        }
        return true;
    });
    if (!whole) return {};
    // May be empty when every message was filtered out.
    return accepted;
}

OSCBytes encode(const OSCMessage& message) { return message.encode(); }

OSCBytes encodeBundle(const std::vector<OSCMessage>& messages, std::uint64_t timetag) {
    OSCBytes out(bundleMarker.begin(), bundleMarker.end());
    // The time tag is written as the high word, then the low word.
    appendBigEndian32(out, static_cast<std::uint32_t>(timetag >> 32));
    appendBigEndian32(out, static_cast<std::uint32_t>(timetag));
    for (const auto& message : messages) {
        const std::size_t sizeAt = out.size();
        // A placeholder size, patched below once the element's length is known.
        appendBigEndian32(out, 0);
        message.encodeInto(out);
        const auto size = static_cast<std::uint32_t>(out.size() - sizeAt - 4);
        out[sizeAt] = static_cast<std::uint8_t>(size >> 24);
        out[sizeAt + 1] = static_cast<std::uint8_t>(size >> 16);
        out[sizeAt + 2] = static_cast<std::uint8_t>(size >> 8);
        out[sizeAt + 3] = static_cast<std::uint8_t>(size);
    }
    return out;
}

OSCBytes encodePaddedString(std::string_view text) {
    OSCBytes out;
    appendPaddedString(out, text);
    return out;
}

std::vector<OSCBytes> encodeBundleRuns(const std::vector<OSCMessage>& messages, std::size_t maxMessages,
                                       std::size_t maxBytes) {
    constexpr std::size_t headerSize = 16;  // "#bundle\0" and the time tag
    std::vector<OSCBytes> runs;
    std::vector<OSCMessage> run;
    std::size_t runBytes = headerSize;
    const auto flush = [&] {
        if (run.empty()) return;
        runs.push_back(encodeBundle(run));
        run.clear();
        runBytes = headerSize;
    };
    for (const auto& message : messages) {
        const auto size = encodedElementSize(message);
        // A run closes when it holds maxMessages or when the next element would push it past
        // maxBytes. A message that alone exceeds maxBytes still goes into a bundle of its own.
        if (run.size() == maxMessages || (!run.empty() && runBytes + size > maxBytes)) flush();
        run.push_back(message);
        runBytes += size;
    }
    flush();
    return runs;
}

std::size_t encodedElementSize(const OSCMessage& message) {
    // Counts the element size prefix, the address and the type-tag string (comma, one tag per
    // argument, terminator). Address "/a" with two floats gives 4 + 4 + 4 + 8 = 20.
    std::size_t size = 4 + paddedLength(message.address.size()) + paddedLength(1 + message.args.size());
    for (const auto& arg : message.args) {
        if (const auto* s = arg.asString()) {
            size += paddedLength(s->size());
        } else if (const auto* b = arg.asBlob()) {
            size += 4 + ((b->size() + 3) & ~std::size_t{3});
        } else {
            size += 4;
        }
    }
    return size;
}

bool isNumericallyValid(const OSCMessage& message) {
    for (const auto& arg : message.args) {
        const auto* f = arg.asFloat32();
        // Floats of magnitude 3.4028235e38 or more are refused, as are infinities and
        // not-a-number.
        if (f != nullptr && (!std::isfinite(*f) || std::fabs(*f) >= 3.4028235e38f)) return false;
    }
    return true;
}

std::optional<std::int32_t> safeInt32(const OSCArg& arg) {
    if (const auto* i = arg.asInt32()) return *i;
    if (const auto* f = arg.asFloat32()) {
        // The range is half-open because 2147483648 is exactly representable as a float. The cast
        // truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
        if (std::isfinite(*f) && *f >= -2147483648.0f && *f < 2147483648.0f) {
            return static_cast<std::int32_t>(*f);
        }
    }
    return std::nullopt;
}

std::int32_t safeInt32OrZero(const OSCArg* arg) {
    if (arg == nullptr) return 0;
    // A missing argument, a string or blob, or an out-of-range float each give 0.
    return safeInt32(*arg).value_or(0);
}

}  // namespace OSC

// A non-zero int or a finite non-zero float counts as pressed; a missing, string or blob argument
// does not.
bool pressed(const OSCArg* firstArg) {
    if (firstArg == nullptr) return false;
    if (const auto* i = firstArg->asInt32()) return *i != 0;
    if (const auto* f = firstArg->asFloat32()) return std::isfinite(*f) && *f != 0.0f;
    return false;
}

}  // namespace zevro
