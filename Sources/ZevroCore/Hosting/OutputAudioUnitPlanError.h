#pragma once

#include <stdexcept>
#include <string>

namespace zevro {

/// Why an output rack set refused a plan.
class OutputAudioUnitPlanError : public std::runtime_error {
public:
    enum class Kind { invalidPlan, invalidFormat };

    explicit OutputAudioUnitPlanError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

    Kind kind() const { return kind_; }
    std::string errorDescription() const { return describe(kind_); }
    bool operator==(const OutputAudioUnitPlanError& other) const { return kind_ == other.kind_; }

    static std::string describe(Kind kind);

private:
    Kind kind_;
};

}  // namespace zevro
