#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Permissions/CapturePermission.h"

namespace zevro::testing_support {

/// A capture permission a test sets to any state. A request waits until the
/// test answers it (`answer`), like a system dialog the user has not closed.
class ScriptedCapturePermission final : public platform::CapturePermission {
public:
    explicit ScriptedCapturePermission(platform::CaptureAuthorization state = platform::CaptureAuthorization::authorized)
        : state_(state) {}

    void setStatus(platform::CaptureAuthorization state) {
        std::lock_guard guard(mutex_);
        state_ = state;
    }
    platform::CaptureAuthorization status() override {
        std::lock_guard guard(mutex_);
        ++statusReads_;
        return state_;
    }
    void requestAccess(std::function<void(bool)> completion) override {
        std::lock_guard guard(mutex_);
        waiting_.push_back(std::move(completion));
    }

    /// Answers every waiting request; the state follows the answer.
    void answer(bool granted) {
        std::vector<std::function<void(bool)>> waiting;
        {
            std::lock_guard guard(mutex_);
            waiting.swap(waiting_);
            state_ = granted ? platform::CaptureAuthorization::authorized : platform::CaptureAuthorization::denied;
        }
        for (auto& completion : waiting) {
            if (completion) completion(granted);
        }
    }
    std::size_t waitingRequests() const {
        std::lock_guard guard(mutex_);
        return waiting_.size();
    }
    int statusReads() const {
        std::lock_guard guard(mutex_);
        return statusReads_;
    }

private:
    mutable std::mutex mutex_;
    platform::CaptureAuthorization state_;
    std::vector<std::function<void(bool)>> waiting_;
    int statusReads_ = 0;
};

}  // namespace zevro::testing_support
