#pragma once

#include <stdexcept>
#include <string>

namespace zevro {

/// Why the source racks refused a plan or a latency.
class SourceAudioUnitPlanError : public std::runtime_error {
public:
    enum class Kind { invalidPlan, invalidFormat, invalidLatency };

    explicit SourceAudioUnitPlanError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

    Kind kind() const { return kind_; }
    std::string errorDescription() const { return describe(kind_); }
    bool operator==(const SourceAudioUnitPlanError& other) const { return kind_ == other.kind_; }

    static std::string describe(Kind kind);

private:
    Kind kind_;
};

}  // namespace zevro
