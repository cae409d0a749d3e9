#pragma once

#include <stdexcept>
#include <string>

namespace zevro {

/// A device a step needs could not be found (or its settings not applied).
class AudioSystemError : public std::runtime_error {
public:
    enum class Case { notFound };

    static AudioSystemError notFound(const std::string& text);

    Case errorCase() const { return case_; }
    /// The text without the description's prefix.
    const std::string& text() const { return text_; }

private:
    AudioSystemError(Case errorCase, std::string text, const std::string& description);
    Case case_;
    std::string text_;
};

}  // namespace zevro
