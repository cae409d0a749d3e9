#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct MYSOFA_EASY;

namespace zevro {

enum class SOFALoadErrorCase { fileNotFound, mysofa, badDimensions, unreadable };

/// Why a SOFA file could not be opened; equal by case and payload.
class SOFALoadError : public std::runtime_error {
public:
    using Case = SOFALoadErrorCase;

    static SOFALoadError fileNotFound(const std::string& path);
    static SOFALoadError mysofa(std::int32_t code);
    static SOFALoadError badDimensions();
    /// Not a regular file, larger than `SOFAHRTF::maxFileBytes`, or an I/O error.
    static SOFALoadError unreadable(const std::string& path, const std::string& problem);

    Case which() const noexcept { return which_; }
    /// The file's path (`fileNotFound` and `unreadable` only).
    const std::string& path() const noexcept { return path_; }
    /// The library's error code (`mysofa` only).
    std::int32_t code() const noexcept { return code_; }

    bool operator==(const SOFALoadError& other) const noexcept {
        return which_ == other.which_ && path_ == other.path_ && code_ == other.code_;
    }

private:
    SOFALoadError(Case which, std::string path, std::int32_t code, const std::string& message);

    Case which_;
    std::string path_;
    std::int32_t code_ = 0;
};

/// One head-related transfer function set read from a SOFA file
/// ("SimpleFreeFieldHRIR") and resampled by the library to one rate. It
/// answers the left and right impulse responses for a direction: azimuth in
/// degrees counter-clockwise from straight ahead (+90 is the left ear's
/// side), elevation positive upwards. Opened and used on control threads
/// only; lookups are serialised because they share the library handle.
class SOFAHRTF final {
public:
    using LoadError = SOFALoadError;

    /// Where the application resources keep the default set.
    static constexpr const char* defaultResource = "hrtf/MIT_KEMAR_normal_pinna.sofa";
    /// The default set's path in the resource folder.
    static std::string defaultSetPath();

    /// Larger files are refused before they are read.
    static constexpr std::size_t maxFileBytes = 512u * 1024u * 1024u;

    /// Throws SOFALoadError. A rate outside 8 to 384 kHz opens at 48 kHz.
    SOFAHRTF(std::string path, double sampleRate);
    ~SOFAHRTF();
    SOFAHRTF(const SOFAHRTF&) = delete;
    SOFAHRTF& operator=(const SOFAHRTF&) = delete;

    struct Delays {
        float left = 0;
        float right = 0;
    };
    /// Writes `filterLength()` taps to each of `outL` and `outR` for the
    /// direction at `distance` metres (none: `sourceDistanceMeters()`), and
    /// returns the delays the library reports with them.
    Delays filter(float azimuthDeg, float elevationDeg, std::optional<float> distance, float* outL,
                  float* outR) const;

    struct ImpulseResponses {
        std::vector<float> l;
        std::vector<float> r;
    };
    ImpulseResponses filterArrays(float azimuthDeg, float elevationDeg) const;

    const std::string& path() const noexcept { return path_; }
    double sampleRate() const noexcept { return sampleRate_; }
    std::int64_t filterLength() const noexcept { return filterLength_; }
    std::int64_t measurements() const noexcept { return measurements_; }
    float sourceDistanceMeters() const noexcept { return sourceDistanceMeters_; }
    const std::map<std::string, std::string>& attributes() const noexcept { return attributes_; }

private:
    Delays lookupLocked(float azimuthDeg, float elevationDeg, float radius, float* outL, float* outR) const;

    std::string path_;
    double sampleRate_ = 0;
    std::int64_t filterLength_ = 0;
    std::int64_t measurements_ = 0;
    float sourceDistanceMeters_ = 1;
    std::map<std::string, std::string> attributes_;
    MYSOFA_EASY* easy_ = nullptr;
    mutable std::vector<float> scratchL_;
    mutable std::vector<float> scratchR_;
    mutable std::mutex lookup_;
};

}  // namespace zevro
