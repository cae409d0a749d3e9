/*
 * Reads property lists from bytes into `PropertyListValue` trees, and writes them through the
 * binary writer. Data that starts with "bplist00" goes to `BinaryPropertyList`. Any other data is
 * taken as XML: it is first scanned for how deeply its `array` and `dict` elements nest, then
 * parsed by libplist, and `fromNode` converts the resulting tree recursively. Every refusal
 * becomes a `PlatformError` with code 3840 and a short reason.
 */
#include "Platform/AudioUnits/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <plist/plist.h>

#include "Platform/AudioUnits/BinaryPropertyList.h"

namespace zevro::platform {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
// As deep as the binary reader goes.
constexpr int kMaximumDepth = 512;

struct NodeDeleter {
    // libplist nodes are released with `plist_free`. The dictionary iterator and the key strings
    // are released with `free`.
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct IteratorDeleter {
    void operator()(void* iterator) const { std::free(iterator); }
};
using DictionaryIterator = std::unique_ptr<void, IteratorDeleter>;

struct Unreadable {};

PropertyListValue fromNode(plist_t node, int depth) {
    // The root is at depth 0, and each array element or dictionary value is one level deeper. The
    // `Unreadable` thrown here is caught in `read`.
    if (depth > kMaximumDepth) throw Unreadable{};
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t v = 0;
            plist_get_bool_val(node, &v);
            return PropertyListValue(v != 0);
        }
        case PLIST_UINT: {
            std::uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // Binary lists store signed 64-bit integers; the bits carry over.
            return PropertyListValue(static_cast<std::int64_t>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return PropertyListValue(v);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            // The explicit length keeps embedded NULs. A null pointer gives an empty string.
            const char* text = plist_get_string_ptr(node, &length);
            return PropertyListValue(std::string(text ? text : "", static_cast<std::size_t>(length)));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            return PropertyListValue(bytes ? Bytes(bytes, bytes + length) : Bytes{});
        }
        case PLIST_ARRAY: {
            PropertyListValue::Array array;
            const std::uint32_t count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i) array.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
            return PropertyListValue(std::move(array));
        }
        case PLIST_DICT: {
            PropertyListValue::Dictionary dict;
            plist_dict_iter raw = nullptr;
            plist_dict_new_iter(node, &raw);
            const DictionaryIterator iter(raw);  // freed on the refusal path too
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, raw, &key, &item);
                // The key is freed on every pass, including the final one that returns no item.
                const std::unique_ptr<char, IteratorDeleter> name(key);
                if (item == nullptr) break;
                // If a key appears twice, the later value wins.
                dict.insert_or_assign(std::string(key ? key : ""), fromNode(item, depth + 1));
            }
            return PropertyListValue(std::move(dict));
        }
        default:
            // Dates, UIDs and keys outside a dictionary are not state we use.
            throw Unreadable{};
    }
}

/// Whether the <array> and <dict> elements of an XML property list nest at
/// most `limit` deep. Checked before parsing: the library's parser and its
/// tree release recurse, and a few million levels overflow the stack.
bool xmlNestsWithin(std::string_view text, int limit) {
    // Counts only lowercase `array` and `dict` tags. A self-closing tag such as `<dict/>` does not
    // add a level. For example, with a limit of 512, the 513th nested open tag returns false.
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        std::size_t name = at + 1;
        const bool closing = name < text.size() && text[name] == '/';
        if (closing) ++name;
        std::size_t end = name;
        while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
        const std::string_view tag = text.substr(name, end - name);
        if (tag != "array" && tag != "dict") continue;
        if (closing) {
            --depth;
            continue;
        }
        const std::size_t close = text.find('>', end);
        // A tag counts as empty when the character just before its closing '>' is '/'.
        const bool empty = close != std::string_view::npos && close > 0 && text[close - 1] == '/';
        if (!empty && ++depth > limit) return false;
    }
    return true;
}

PlatformError readError(const std::string& why) {
    return PlatformError{kPropertyListErrorDomain, 3840,
                         "The data couldn't be read because it isn't in the correct format. (" + why + ")"};
}

}  // namespace

Bytes PropertyList::writeBinary(const PropertyListValue& value) { return BinaryPropertyList::write(value); }

PropertyListReadResult PropertyList::read(const Bytes& data) {
    // The XML parser takes the length as a 32-bit unsigned count, so larger data is refused up
    // front.
    if (data.empty() || data.size() > UINT32_MAX) {
        return {readError("empty or oversized data")};
    }
    // The binary form goes to our own reader, which bounds every length and
    // keeps keys with embedded NULs (the library's key accessor aborts on them).
    if (data.size() >= kBinaryMagic.size() && std::memcmp(data.data(), kBinaryMagic.data(), kBinaryMagic.size()) == 0) {
        try {
            return {BinaryPropertyList::read(data)};
        } catch (const BinaryPropertyListError& error) {
            return {readError(error.what())};
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // The scan comes before parsing, so deeply nested input never reaches the recursive parser or
    // the recursive release of its tree.
    if (!xmlNestsWithin(text, kMaximumDepth)) return {readError("nested too deeply")};
    plist_t raw = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &raw);
    if (raw == nullptr) {
        return {readError("not a property list")};
    }
    // Owning the tree here frees it both after a successful conversion and when `Unreadable` is
    // thrown.
    Node root(raw);
    try {
        return {fromNode(raw, 0)};
    } catch (const Unreadable&) {
        return {readError("unsupported value type")};
    }
}

}  // namespace zevro::platform
