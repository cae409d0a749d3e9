/*
 * Loads a SOFA HRTF set through libmysofa and returns impulse responses by direction. The
 * constructor reads the file under a size bound and hands the bytes to the library at the chosen
 * rate. It then checks the dimensions and caches the rate, filter length, measurement count, a
 * reference distance and the attributes. Failures throw a SOFALoadError built by one of its
 * factories. Lookups convert azimuth and elevation to Cartesian coordinates under a mutex because
 * they share the library handle, and `filterArrays` also shares the scratch buffers.
 */
#include "ZevroCore/DSP/SOFAHRTF.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include <mysofa.h>

#include "Platform/Foundation/FileAccess.h"
#include "Platform/Paths/Paths.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

// The message becomes what(); the path and code are kept separately for comparison and for
// callers.
SOFALoadError::SOFALoadError(Case which, std::string path, std::int32_t code, const std::string& message)
    : std::runtime_error(message), which_(which), path_(std::move(path)), code_(code) {}

SOFALoadError SOFALoadError::fileNotFound(const std::string& path) {
    return SOFALoadError(Case::fileNotFound, path, 0, "HRTF file not found: " + path);
}

SOFALoadError SOFALoadError::mysofa(std::int32_t code) {
    // The library's code is kept, but no path is recorded for this case.
    return SOFALoadError(Case::mysofa, {}, code, "The HRTF file could not be read (libmysofa error " + std::to_string(code) + ")");
}

SOFALoadError SOFALoadError::unreadable(const std::string& path, const std::string& problem) {
    return SOFALoadError(Case::unreadable, path, 0, "The HRTF file could not be read: " + problem);
}

SOFALoadError SOFALoadError::badDimensions() {
    return SOFALoadError(Case::badDimensions, {}, 0, "The HRTF set needs two ears, measurements and filters");
}

std::string SOFAHRTF::defaultSetPath() { return (platform::Paths::resources() / defaultResource).string(); }

SOFAHRTF::SOFAHRTF(std::string path, double sampleRate) : path_(std::move(path)) {
    // Read here, bounded and without blocking: the library would wait forever
    // on a FIFO and read a device or a huge file to the end.
    platform::FileReadResult file = platform::readRegularFile(path_, maxFileBytes);
    if (file.status == platform::FileReadStatus::missing) throw SOFALoadError::fileNotFound(path_);
    if (!file.ok()) throw SOFALoadError::unreadable(path_, file.problem);
    // A rate that is not supported falls back to 48 kHz; the stored rate is this float value,
    // which configure compares with its own rate.
    const float rate = static_cast<float>(isSupportedStageRate(sampleRate) ? sampleRate : 48000.0);
    int length = 0;
    int code = MYSOFA_OK;
    easy_ = mysofa_open_data(file.contents.data(), static_cast<long>(file.contents.size()), rate, &length, &code);
    // A null handle must never read as success.
    if (easy_ == nullptr) throw SOFALoadError::mysofa(code != MYSOFA_OK ? code : MYSOFA_INTERNAL_ERROR);
    const MYSOFA_HRTF* hrtf = easy_->hrtf;
    // The handle is closed here because the destructor does not run when the constructor throws.
    if (length <= 0 || hrtf == nullptr || hrtf->R != 2 || hrtf->M < 1) {
        mysofa_close(easy_);
        throw SOFALoadError::badDimensions();
    }
    sampleRate_ = rate;
    filterLength_ = length;
    measurements_ = hrtf->M;
    const MYSOFA_ARRAY& positions = hrtf->SourcePosition;
    // The reference distance is the Euclidean length of the first three position values, kept only
    // above 0.01; otherwise it stays 1.
    if (positions.values != nullptr && positions.elements >= 3) {
        const float* p = positions.values;
        const float norm = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (norm > 0.01f) sourceDistanceMeters_ = norm;
    }
    for (const MYSOFA_ATTRIBUTE* a = hrtf->attributes; a != nullptr; a = a->next) {
        // A repeated attribute name keeps the last value.
        if (a->name != nullptr && a->value != nullptr) attributes_[a->name] = a->value;
    }
    // Sized to the filter length so lookupLocked can write a full filter into them.
    scratchL_.assign(static_cast<std::size_t>(length), 0.0f);
    scratchR_.assign(static_cast<std::size_t>(length), 0.0f);
}

SOFAHRTF::~SOFAHRTF() { mysofa_close(easy_); }

SOFAHRTF::Delays SOFAHRTF::lookupLocked(float azimuthDeg, float elevationDeg, float radius, float* outL,
                                        float* outR) const {
    const float az = azimuthDeg * std::numbers::pi_v<float> / 180.0f;
    const float el = elevationDeg * std::numbers::pi_v<float> / 180.0f;
    Delays delays;
    // Azimuth 0 points along +x, +90 along +y and elevation towards +z; e.g. azimuth 90 and
    // elevation 0 at 1 m asks for (0, 1, 0).
    mysofa_getfilter_float(easy_, radius * std::cos(az) * std::cos(el), radius * std::sin(az) * std::cos(el),
                           radius * std::sin(el), outL, outR, &delays.left, &delays.right);
    return delays;
}

SOFAHRTF::Delays SOFAHRTF::filter(float azimuthDeg, float elevationDeg, std::optional<float> distance, float* outL,
                                  float* outR) const {
    std::lock_guard guard(lookup_);
    return lookupLocked(azimuthDeg, elevationDeg, distance.value_or(sourceDistanceMeters_), outL, outR);
}

SOFAHRTF::ImpulseResponses SOFAHRTF::filterArrays(float azimuthDeg, float elevationDeg) const {
    // One hold for lookup and copy: both use the shared scratch buffers.
    std::lock_guard guard(lookup_);
    lookupLocked(azimuthDeg, elevationDeg, sourceDistanceMeters_, scratchL_.data(), scratchR_.data());
    // The vectors are copied out while the lock is held, so the caller owns results that no later
    // lookup can overwrite.
    return ImpulseResponses{scratchL_, scratchR_};
}

}  // namespace zevro
