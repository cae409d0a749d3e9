#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zevro {

using OSCBytes = std::vector<std::uint8_t>;

/// One OSC argument: int32 "i", float32 "f", string "s" or blob "b".
/// Equality: same kind and equal payload; floats compare as IEEE values
/// (NaN never equal, +0 == -0), so int32 1 differs from float32 1.0.
struct OSCArg {
    std::variant<std::int32_t, float, std::string, OSCBytes> value;

    static OSCArg int32(std::int32_t v) { return OSCArg{v}; }
    static OSCArg float32(float v) { return OSCArg{v}; }
    static OSCArg string(std::string v) { return OSCArg{std::move(v)}; }
    static OSCArg blob(OSCBytes v) { return OSCArg{std::move(v)}; }

    char typeTag() const;
    const std::int32_t* asInt32() const { return std::get_if<std::int32_t>(&value); }
    const float* asFloat32() const { return std::get_if<float>(&value); }
    const std::string* asString() const { return std::get_if<std::string>(&value); }
    const OSCBytes* asBlob() const { return std::get_if<OSCBytes>(&value); }

    bool operator==(const OSCArg&) const = default;
};

struct OSCMessage {
    std::string address;
    std::vector<OSCArg> args;

    /// The wire form of this message; the address is not checked.
    OSCBytes encode() const;
    /// Appends the wire form to `out`.
    void encodeInto(OSCBytes& out) const;

    bool operator==(const OSCMessage&) const = default;
};

namespace OSC {

/// Bundles nest at most this deep, the outermost included.
inline constexpr int maxBundleDepth = 8;
/// Time tag read as "immediately"; every bundle the system sends uses it.
inline constexpr std::uint64_t immediateTimetag = 1;

/// Decodes one UDP payload into its messages, nested bundles flattened in
/// packet order. Any structural fault gives an empty list; messages with an
/// unusable float are dropped one by one.
std::vector<OSCMessage> parse(std::span<const std::uint8_t> data, int depth = 0);

OSCBytes encode(const OSCMessage& message);
OSCBytes encodeBundle(const std::vector<OSCMessage>& messages,
                      std::uint64_t timetag = immediateTimetag);
OSCBytes encodePaddedString(std::string_view text);

/// Most messages one sent bundle carries, and most bytes a sent bundle may
/// take, kept well inside one UDP datagram.
inline constexpr std::size_t maxBundleMessages = 100;
inline constexpr std::size_t maxBundleBytes = 60000;

/// `messages` cut in order into bundles of at most `maxMessages` messages
/// and `maxBytes` encoded bytes (a single larger message goes alone).
std::vector<OSCBytes> encodeBundleRuns(const std::vector<OSCMessage>& messages,
                                       std::size_t maxMessages = maxBundleMessages,
                                       std::size_t maxBytes = maxBundleBytes);

/// Encoded size of one bundle element: 4 size bytes and the message.
std::size_t encodedElementSize(const OSCMessage& message);

/// False when a float32 argument is NaN, infinite or of magnitude >= 3.4028235e38.
bool isNumericallyValid(const OSCMessage& message);

/// int32 as is; a finite float32 in [-2^31, 2^31) truncated toward zero.
std::optional<std::int32_t> safeInt32(const OSCArg& arg);
std::int32_t safeInt32OrZero(const OSCArg* arg);

}  // namespace OSC

/// A button press: a non-zero int32, or a finite non-zero float32.
bool pressed(const OSCArg* firstArg);

}  // namespace zevro
