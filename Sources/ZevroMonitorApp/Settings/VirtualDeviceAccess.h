#pragma once

#include <functional>

#include "Platform/AudioUnits/PropertyList.h"
#include "ZevroMonitorApp/Settings/VirtualDeviceCommand.h"
#include "ZevroMonitorApp/Settings/VirtualDeviceRecord.h"

namespace zevro {

/// How the device service reaches the companion driver: two functions, so a
/// fixture can stand in for it. Both throw VirtualDeviceError.
struct VirtualDeviceAccess {
    std::function<VirtualDeviceSnapshot()> read;
    std::function<void(const VirtualDeviceCommand&)> write;

    /// The driver's device-management property 'fvdm' on its plug-in object,
    /// looked up through the hardware layer's bundle-identifier translation of
    /// "com.parvell.fento.audio" before every read and write.
    static VirtualDeviceAccess live();

    /// The snapshot a driver answer describes. Throws
    /// VirtualDeviceError(invalidResponse) for anything but version 1 with a
    /// limit of 1 to 64 that the list fits, and devices whose uid begins
    /// "FENTO", name begins "FENTO " and channels are 1 to 64.
    static VirtualDeviceSnapshot snapshotFromResponse(const platform::PropertyListValue& response);
};

}  // namespace zevro
