#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <variant>
#include <vector>

namespace zevro {

/// Finds the local user manual ("index.html" of the generated site) among
/// a short ordered list of places; nothing is cached.
namespace ManualHelp {

enum class Origin { bundle, checkout };
std::string_view toString(Origin origin);

struct Manual {
    std::filesystem::path url;
    Origin origin = Origin::bundle;
    bool operator==(const Manual&) const = default;
};

struct Missing {
    std::vector<std::filesystem::path> candidates;
    bool operator==(const Missing&) const = default;
};

using Resolution = std::variant<Manual, Missing>;

/// "Manual/index.html" in the resource folder `bundle`, then
/// "docs/manual/site/index.html" under the working directory and under the
/// source root; a place equal to one already listed is not repeated.
std::vector<std::filesystem::path> candidateURLs(const std::filesystem::path& bundle,
                                                 const std::filesystem::path& workingDirectory,
                                                 const std::optional<std::filesystem::path>& sourceRoot);
/// The first candidate that is a non-empty regular file; origin `bundle`
/// for the first candidate, `checkout` for the others. A candidate under a
/// folder that others may write to is never taken (anyone could plant a
/// page there).
Resolution resolve(const std::filesystem::path& bundle, const std::filesystem::path& workingDirectory,
                   const std::optional<std::filesystem::path>& sourceRoot);
/// The source tree this program was built from, when it still exists.
std::optional<std::filesystem::path> sourceCheckoutRoot();
/// `resolve` with the program's resource folder, the current directory and
/// the source root.
Resolution resolveForThisProcess();

/// Prints where the manual is (three lines, status 0) or the places tried
/// (one line on `err`, status 3); returns the exit status.
int report(const Resolution& resolution, std::ostream& out, std::ostream& err);
/// `report` for this process's manual.
int runPathProbe(std::ostream& out, std::ostream& err);

}  // namespace ManualHelp
}  // namespace zevro
