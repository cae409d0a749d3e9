#include "Platform/AudioUnits/PropertyList.h"

#include <cstdlib>
#include <memory>

#include <plist/plist.h>

namespace zevro::platform {
namespace {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

plist_t toNode(const PropertyListValue& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return plist_new_uint(static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, PropertyListValue::Array>) {
                plist_t array = plist_new_array();
                for (const auto& item : v) plist_array_append_item(array, toNode(item));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, item] : v) plist_dict_set_item(dict, key.c_str(), toNode(item));
                return dict;
            }
        },
        value.value);
}

struct Unreadable {};

PropertyListValue fromNode(plist_t node) {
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
            for (std::uint32_t i = 0; i < count; ++i) array.push_back(fromNode(plist_array_get_item(node, i)));
            return PropertyListValue(std::move(array));
        }
        case PLIST_DICT: {
            PropertyListValue::Dictionary dict;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (item == nullptr) {
                    std::free(key);
                    break;
                }
                std::string name = key ? key : "";
                std::free(key);
                dict.insert_or_assign(std::move(name), fromNode(item));
            }
            std::free(iter);
            return PropertyListValue(std::move(dict));
        }
        default:
            // Dates, UIDs and keys outside a dictionary are not state we use.
            throw Unreadable{};
    }
}

PlatformError readError(const char* why) {
    return PlatformError{kPropertyListErrorDomain, 3840,
                         std::string("The data couldn't be read because it isn't in the correct format. (") + why +
                             ")"};
}

}  // namespace

Bytes PropertyList::writeBinary(const PropertyListValue& value) {
    Node root(toNode(value));
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(root.get()), &data, &length);
    Bytes bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + length);
    plist_to_bin_free(data);
    return bytes;
}

PropertyListReadResult PropertyList::read(const Bytes& data) {
    if (data.empty() || data.size() > UINT32_MAX) {
        return {readError("empty or oversized data")};
    }
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &raw);
    if (raw == nullptr) {
        return {readError("not a property list")};
    }
    Node root(raw);
    try {
        return {fromNode(raw)};
    } catch (const Unreadable&) {
        return {readError("unsupported value type")};
    }
}

}  // namespace zevro::platform
