#pragma once

#include <cstdint>
#include <vector>

#include "Platform/HAL/HALTypes.h"

namespace zevro::platform::hal {

/// One call that reached a simulated backend, as tests inspect it.
struct JournalEntry {
    enum class Operation {
        hasProperty,
        isSettable,
        getSize,
        getData,
        getString,
        setData,
        createAggregate,
        destroyAggregate,
        addListener,
        removeListener,
    };
    Operation operation = Operation::getData;
    ObjectID object = kObjectUnknown;
    PropertyAddress address;
    Status status = status::kNoError;
    std::vector<std::uint8_t> data;  // the bytes of a write

    bool operator==(const JournalEntry&) const = default;
};

}  // namespace zevro::platform::hal
