/*
 * Converts a PropertyListValue tree to and from the binary property-list layout: an eight-byte
 * magic, the encoded objects, an offset table and a 32-byte trailer. write first counts the
 * objects so that Writer can fix the width of object references. Objects are then added
 * depth-first, each container before its children, so the top object is index 0, and finish lays
 * out the objects, the table and the trailer. read validates the trailer in Reader's constructor,
 * then decodes recursively from the top object, throwing BinaryPropertyListError on input that is
 * malformed, nested too deeply or too costly to expand. Writing never shares objects.
 */
#include "Platform/AudioUnits/BinaryPropertyList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zevro::platform {
namespace {

constexpr std::string_view kMagic = "bplist00";
// The trailer holds six unused bytes, the offset width and the reference width, then the object
// count, the top object's index and the offset-table position as 8-byte big-endian numbers.
constexpr std::size_t kTrailerSize = 32;
// Caps recursion so that deeply nested input can't exhaust the stack.
constexpr int kMaximumDepth = 512;

// The high nibble of an object's first byte gives its type. The low nibble holds a size or a
// length, and 15 means the length follows as an integer object.
enum Marker : std::uint8_t {
    kFalse = 0x08,
    kTrue = 0x09,
    kInteger = 0x10,
    kReal = 0x20,
    kDate = 0x30,
    kData = 0x40,
    kAsciiString = 0x50,
    kUtf16String = 0x60,
    kUid = 0x80,
    kArray = 0xA0,
    kDictionary = 0xD0,
};

// ---- text ----

/// The UTF-16 code units of strict UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF); false for anything else.
bool utf16FromUtf8(std::string_view text, std::u16string& units) {
    units.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            code = lead, length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F, length = 2, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F, length = 3, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07, length = 4, minimum = 0x10000;
        } else {
            return false;
        }
        // A sequence cut short at the end of the text fails instead of reading past it.
        if (length > text.size() - i) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // For example, the overlong C0 80 decodes to 0, which is below the minimum of 0x80, and ED
        // A0 80 decodes to the surrogate D800; both fail.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        // Code points above U+FFFF become a surrogate pair. For example, U+1F600 minus 0x10000 is
        // 0xF600, which gives D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return true;
}

// Callers pass only checked values: BMP code units that aren't surrogates, or combined pairs up to
// U+10FFFF.
void appendUtf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// ---- writing ----

void appendBigEndian(Bytes& out, std::uint64_t value, unsigned width) {
    // Writes the low `width` bytes of the value, most significant first; for example, 0x1234 at
    // width 4 gives 00 00 12 34.
    for (unsigned shift = width; shift-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * shift)));
}

// The smallest of 1, 2, 4 or 8 bytes that holds the value; for example, 300 needs 2.
unsigned widthFor(std::uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

void appendInteger(Bytes& out, std::int64_t value) {
    // Only the 8-byte form is signed.
    const unsigned width = value < 0 ? 8 : widthFor(static_cast<std::uint64_t>(value));
    // The low nibble is the base-2 log of the width, because countr_zero maps 1, 2, 4 and 8 to 0
    // through 3. For example, 300 is written as 11 01 2C, and -1 as 13 followed by eight FF bytes.
    out.push_back(static_cast<std::uint8_t>(kInteger | std::countr_zero(width)));
    appendBigEndian(out, static_cast<std::uint64_t>(value), width);
}

void appendHeader(Bytes& out, Marker marker, std::size_t length) {
    // Lengths under 15 fit in the marker's low nibble. For example, a 20-byte data object starts
    // with 4F 10 14.
    if (length < 15) {
        out.push_back(static_cast<std::uint8_t>(marker | length));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(marker | 0x0F));
    appendInteger(out, static_cast<std::int64_t>(length));
}

// Counts the objects write will emit: one per value, plus one per dictionary key, because each key
// becomes its own string object. For example, {"a": [1, 2]} counts the dictionary, the key, the
// array and two integers, giving 5.
std::size_t objectCount(const PropertyListValue& value) {
    if (const auto* array = std::get_if<PropertyListValue::Array>(&value.value)) {
        std::size_t count = 1;
        for (const auto& item : *array) count += objectCount(item);
        return count;
    }
    if (const auto* dictionary = value.dictionary()) {
        std::size_t count = 1;
        for (const auto& [key, item] : *dictionary) count += 1 + objectCount(item);
        return count;
    }
    return 1;
}

// Encodes each object into its own byte run, indexed by object number; objects refer to each other
// through references of the fixed width refWidth_.
class Writer {
public:
    // The width comes from the highest index, count - 1, because containers write child references
    // before later objects exist. For example, 300 objects need 2-byte references.
    explicit Writer(std::size_t count) : refWidth_(widthFor(count - 1)) {}

    // Reserves the slot before encoding, so a container gets a lower index than its children.
    // Nested add calls grow objects_ and can move its entries, so the result is stored by index
    // afterwards instead of through a held reference.
    std::size_t add(const PropertyListValue& value) {
        const std::size_t index = objects_.size();
        objects_.emplace_back();
        Bytes encoded = std::visit([&](const auto& v) { return encode(v); }, value.value);
        objects_[index] = std::move(encoded);
        return index;
    }

    Bytes finish() const {
        // Offsets count from the start of the output, magic included; the largest offset, the last
        // one, sets the offset width.
        Bytes out(kMagic.begin(), kMagic.end());
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Bytes& object : objects_) {
            offsets.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        const std::uint64_t tableOffset = out.size();
        const unsigned offsetWidth = widthFor(offsets.empty() ? 0 : offsets.back());
        for (const std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetWidth);
        // Next comes the trailer: six zero bytes, the two widths and three 8-byte numbers, 32
        // bytes in all.
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<std::uint8_t>(offsetWidth));
        out.push_back(static_cast<std::uint8_t>(refWidth_));
        appendBigEndian(out, objects_.size(), 8);
        appendBigEndian(out, 0, 8);  // the top object comes first
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    Bytes encode(bool v) { return Bytes{static_cast<std::uint8_t>(v ? kTrue : kFalse)}; }
    Bytes encode(std::int64_t v) {
        Bytes out;
        appendInteger(out, v);
        return out;
    }
    Bytes encode(double v) {
        // Reals are always written as 8-byte doubles, with marker 0x23.
        Bytes out{static_cast<std::uint8_t>(kReal | 3)};
        appendBigEndian(out, std::bit_cast<std::uint64_t>(v), 8);
        return out;
    }
    Bytes encode(const std::string& v) {
        Bytes out;
        std::u16string units;
        // Pure ASCII is stored byte for byte. Other valid UTF-8 is written as big-endian UTF-16,
        // with a header that counts code units, not bytes.
        const bool ascii = std::all_of(v.begin(), v.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
        if (!ascii && utf16FromUtf8(v, units)) {
            appendHeader(out, kUtf16String, units.size());
            for (const char16_t unit : units) appendBigEndian(out, unit, 2);
        } else {
            // ASCII, or bytes that are no UTF-8: kept as they are.
            appendHeader(out, kAsciiString, v.size());
            out.insert(out.end(), v.begin(), v.end());
        }
        return out;
    }
    Bytes encode(const Bytes& v) {
        Bytes out;
        appendHeader(out, kData, v.size());
        out.insert(out.end(), v.begin(), v.end());
        return out;
    }
    Bytes encode(const PropertyListValue::Array& v) {
        std::vector<std::size_t> refs;
        // Children are added first so their indices are known when the references are written;
        // they follow this array in depth-first order.
        for (const auto& item : v) refs.push_back(add(item));
        Bytes out;
        appendHeader(out, kArray, v.size());
        for (const std::size_t ref : refs) appendBigEndian(out, ref, refWidth_);
        return out;
    }
    Bytes encode(const PropertyListValue::Dictionary& v) {
        // Each key becomes its own string object, added just before its value. All key references
        // are written before all value references.
        std::vector<std::size_t> keys;
        std::vector<std::size_t> values;
        for (const auto& [key, item] : v) {
            keys.push_back(add(PropertyListValue(key)));
            values.push_back(add(item));
        }
        Bytes out;
        appendHeader(out, kDictionary, v.size());
        for (const std::size_t ref : keys) appendBigEndian(out, ref, refWidth_);
        for (const std::size_t ref : values) appendBigEndian(out, ref, refWidth_);
        return out;
    }

    unsigned refWidth_;
    std::vector<Bytes> objects_;
};

// ---- reading ----

[[noreturn]] void refuse(const std::string& why) { throw BinaryPropertyListError(why); }

// Holds a span over the caller's bytes and owns nothing, so the input must outlive the Reader.
class Reader {
public:
    // The whole trailer is validated before any object is read, so later reads can rely on the
    // offset table lying between the magic and the trailer.
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {
        if (data_.size() < kMagic.size() + kTrailerSize ||
            std::memcmp(data_.data(), kMagic.data(), kMagic.size()) != 0) {
            refuse("not a binary property list");
        }
        const std::size_t trailer = data_.size() - kTrailerSize;
        offsetWidth_ = data_[trailer + 6];
        refWidth_ = data_[trailer + 7];
        count_ = number(trailer + 8, 8);
        top_ = number(trailer + 16, 8);
        tableOffset_ = number(trailer + 24, 8);
        // Both widths must be between 1 and 8 bytes, the most that number can assemble into 64
        // bits.
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) refuse("bad trailer");
        // The offset table lies between the objects and the trailer.
        if (count_ == 0 || top_ >= count_ || tableOffset_ < kMagic.size() || tableOffset_ > trailer ||
            count_ > (trailer - tableOffset_) / offsetWidth_) {
            refuse("bad trailer");
        }
        // One object can be referenced many times, so decoding could expand far beyond the input.
        // Each decoded value spends from a budget of 4 × count + 1024 values, and string or data
        // content spends from four times the input size plus 1 MiB. For example, a 1000-byte list
        // with 50 objects allows 1224 values.
        valuesLeft_ = 4 * count_ + 1024;
        bytesLeft_ = 4 * static_cast<std::uint64_t>(data_.size()) + (1u << 20);
    }

    PropertyListValue top() { return object(top_, 0); }

private:
    std::uint64_t number(std::size_t at, unsigned width) const {
        // Reads big-endian and refuses instead of reading past the input; comparing against the
        // remaining size keeps at + width from overflowing.
        if (at > data_.size() || width > data_.size() - at) refuse("truncated");
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = (value << 8) | data_[at + i];
        return value;
    }

    std::size_t offsetOf(std::uint64_t ref) const {
        if (ref >= count_) refuse("reference out of range");
        const std::uint64_t offset = number(static_cast<std::size_t>(tableOffset_ + ref * offsetWidth_), offsetWidth_);
        // Every offset must land after the magic and before the table, so the marker read there
        // lies inside the object area.
        if (offset < kMagic.size() || offset >= tableOffset_) refuse("offset out of range");
        return static_cast<std::size_t>(offset);
    }

    /// The element count of the object at `at` and where its content starts.
    std::pair<std::uint64_t, std::size_t> lengthAt(std::size_t at) const {
        // The low nibble is the length; 15 means an integer object of 1, 2, 4 or 8 bytes follows
        // and holds it. For example, 4F 10 14 gives length 20, with the content starting three
        // bytes in.
        const std::uint8_t info = data_[at] & 0x0F;
        if (info != 0x0F) return {info, at + 1};
        // The integer marker itself must lie before the table.
        if (at + 1 >= tableOffset_) refuse("truncated length");
        const std::uint8_t marker = data_[at + 1];
        if ((marker & 0xF0) != kInteger || (marker & 0x0F) > 3) refuse("bad length");
        const unsigned width = 1u << (marker & 0x0F);
        return {number(at + 2, width), at + 2 + width};
    }

    /// Checks that `count` items of `unit` bytes fit before the offset table.
    void fits(std::size_t start, std::uint64_t count, std::uint64_t unit) const {
        // Dividing instead of multiplying count by unit keeps a huge count from overflowing.
        if (start > tableOffset_ || count > (tableOffset_ - start) / unit) refuse("object runs past the data");
    }

    void spend(std::uint64_t bytes) {
        // Refuses once either the value budget or the byte budget runs out.
        if (valuesLeft_ == 0 || bytes > bytesLeft_) refuse("shared objects expand too far");
        --valuesLeft_;
        bytesLeft_ -= bytes;
    }

    std::vector<std::uint64_t> refs(std::size_t start, std::uint64_t count) const {
        fits(start, count, refWidth_);
        std::vector<std::uint64_t> result;
        result.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) result.push_back(number(start + i * refWidth_, refWidth_));
        return result;
    }

    std::string utf16(std::size_t start, std::uint64_t count) const {
        std::string text;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Surrogates are joined into one code point. A low surrogate first, or a high
            // surrogate that is last or followed by anything else, is refused. For example, D83D
            // DE00 becomes U+1F600.
            std::uint32_t code = static_cast<std::uint32_t>(number(start + 2 * i, 2));
            if (code >= 0xDC00 && code <= 0xDFFF) refuse("unpaired surrogate");
            if (code >= 0xD800 && code <= 0xDBFF) {
                const auto low = i + 1 < count ? static_cast<std::uint32_t>(number(start + 2 * ++i, 2)) : 0u;
                if (low < 0xDC00 || low > 0xDFFF) refuse("unpaired surrogate");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(text, code);
        }
        return text;
    }

    // Decodes one object by the high nibble of its marker. Containers recurse at depth + 1, and
    // every decoded value spends from the budgets.
    PropertyListValue object(std::uint64_t ref, int depth) {
        if (depth > kMaximumDepth) refuse("nested too deeply");
        const std::size_t at = offsetOf(ref);
        const std::uint8_t marker = data_[at];
        switch (marker & 0xF0) {
            case 0x00:
                spend(0);
                // Only false and true are accepted from this group; every other marker in it is
                // refused.
                if (marker == kFalse || marker == kTrue) return PropertyListValue(marker == kTrue);
                refuse("unsupported value type");
            case kInteger: {
                spend(0);
                // The width is 2 to the power of the low nibble, so 1, 2, 4, 8 or 16 bytes;
                // nibbles above 4 give more than 16 and are refused.
                const unsigned width = 1u << (marker & 0x0F);
                if (width > 16) refuse("bad integer");
                // The 16-byte form holds unsigned values; its low half carries the bits.
                const std::uint64_t value = width == 16 ? number(at + 9, 8) : number(at + 1, width);
                // Widths up to 8 keep their bits, so only the 8-byte form reads back as negative;
                // for example, eight FF bytes give -1.
                return PropertyListValue(static_cast<std::int64_t>(value));
            }
            case kReal: {
                spend(0);
                // 4-byte floats are widened to double; any width other than 4 or 8 is refused.
                if (marker == (kReal | 2)) {
                    return PropertyListValue(static_cast<double>(
                        std::bit_cast<float>(static_cast<std::uint32_t>(number(at + 1, 4)))));
                }
                if (marker == (kReal | 3)) return PropertyListValue(std::bit_cast<double>(number(at + 1, 8)));
                refuse("bad real");
            }
            case kData:
            case kAsciiString: {
                const auto [length, start] = lengthAt(at);
                fits(start, length, 1);
                // Data and ASCII strings spend their byte length from the byte budget.
                spend(length);
                const auto* begin = data_.data() + start;
                if ((marker & 0xF0) == kData) return PropertyListValue(Bytes(begin, begin + length));
                return PropertyListValue(std::string(reinterpret_cast<const char*>(begin), length));
            }
            case kUtf16String: {
                const auto [length, start] = lengthAt(at);
                fits(start, length, 2);
                // Charges three bytes per UTF-16 unit, the most UTF-8 needs for one unit; a
                // surrogate pair needs only four.
                spend(3 * length);
                return PropertyListValue(utf16(start, length));
            }
            case kArray: {
                const auto [length, start] = lengthAt(at);
                // refs checks that the reference list fits. A reference that repeats decodes the
                // same object again each time.
                const auto items = refs(start, length);
                spend(0);
                PropertyListValue::Array array;
                array.reserve(items.size());
                for (const std::uint64_t item : items) array.push_back(object(item, depth + 1));
                return PropertyListValue(std::move(array));
            }
            case kDictionary: {
                const auto [length, start] = lengthAt(at);
                // Checks that keys and values fit together, at 2 × refWidth per entry, before
                // reading either list.
                fits(start, length, 2ull * refWidth_);
                const auto keys = refs(start, length);
                const auto values = refs(start + static_cast<std::size_t>(length) * refWidth_, length);
                spend(0);
                PropertyListValue::Dictionary dictionary;
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    PropertyListValue key = object(keys[i], depth + 1);
                    auto* name = std::get_if<std::string>(&key.value);
                    if (name == nullptr) refuse("dictionary key is not a string");
                    // Keys must decode to strings, ASCII or UTF-16. When a key repeats, the value
                    // that comes last wins.
                    dictionary.insert_or_assign(std::move(*name), object(values[i], depth + 1));
                }
                return PropertyListValue(std::move(dictionary));
            }
            // Dates, UIDs and the high nibbles this reader doesn't know are all refused.
            case kDate:
            case kUid:
            default:
                refuse("unsupported value type");
        }
    }

    std::span<const std::uint8_t> data_;
    unsigned offsetWidth_ = 0;
    unsigned refWidth_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t valuesLeft_ = 0;
    std::uint64_t bytesLeft_ = 0;
};

}  // namespace

Bytes BinaryPropertyList::write(const PropertyListValue& value) {
    // objectCount runs first because the reference width must be fixed before any object is
    // encoded.
    Writer writer(objectCount(value));
    writer.add(value);
    return writer.finish();
}

// Any malformed input throws BinaryPropertyListError from the constructor or from the decoding.
PropertyListValue BinaryPropertyList::read(std::span<const std::uint8_t> data) { return Reader(data).top(); }

}  // namespace zevro::platform
