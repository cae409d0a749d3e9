#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "ZevroCore/DSP/SOFAHRTF.h"

namespace zevro::testing_support {

/// The default HRTF set of the resource folder opened at `rate`, opened once
/// per rate for the whole test program (resampling takes a while).
inline std::shared_ptr<const SOFAHRTF> defaultHRTF(double rate) {
    static std::mutex mutex;
    static std::map<double, std::shared_ptr<const SOFAHRTF>> sets;
    std::lock_guard guard(mutex);
    auto& set = sets[rate];
    if (!set) set = std::make_shared<const SOFAHRTF>(SOFAHRTF::defaultSetPath(), rate);
    return set;
}

}  // namespace zevro::testing_support
