#pragma once

#include <stdexcept>

namespace zevro {

/// The error a prepared real-time set throws when it refuses a plan: one case
/// of `CaseT` and its fixed description, found by `describe(CaseT)` beside
/// the enumeration.
template <typename CaseT>
class PlanError : public std::runtime_error {
public:
    using Case = CaseT;
    explicit PlanError(Case which) : std::runtime_error(describe(which)), which_(which) {}
    Case which() const noexcept { return which_; }
    static const char* description(Case which) noexcept { return describe(which); }
    bool operator==(const PlanError& other) const noexcept { return which_ == other.which_; }

private:
    Case which_;
};

}  // namespace zevro
