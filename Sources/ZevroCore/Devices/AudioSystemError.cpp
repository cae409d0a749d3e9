/*
 * Builds AudioSystemError values: the constructor keeps the case and bare text, and passes the
 * prefixed description to std::runtime_error.
 */
#include "ZevroCore/Devices/AudioSystemError.h"

namespace zevro {

AudioSystemError::AudioSystemError(Case errorCase, std::string text, const std::string& description)
    : std::runtime_error(description), case_(errorCase), text_(std::move(text)) {}

AudioSystemError AudioSystemError::notFound(const std::string& text) {
    return AudioSystemError(Case::notFound, text, "AudioSystem not found: " + text);
}

}  // namespace zevro
