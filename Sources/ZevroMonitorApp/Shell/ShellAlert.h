#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zevro {

/// A modal alert the shell shows before any window exists. The GTK host
/// supplies one that opens a dialog; without a display the alert is written
/// to standard error instead.
class ShellAlert {
public:
    virtual ~ShellAlert() = default;
    /// Shows the alert and returns the index of the button chosen.
    virtual int run(const std::string& message, const std::string& informativeText,
                    const std::vector<std::string>& buttons) = 0;
};

/// Writes the alert as lines on a stream and answers with the first button.
class StreamAlert final : public ShellAlert {
public:
    explicit StreamAlert(std::ostream& stream) : stream_(stream) {}
    int run(const std::string& message, const std::string& informativeText,
            const std::vector<std::string>& buttons) override;

private:
    std::ostream& stream_;
};

}  // namespace zevro
