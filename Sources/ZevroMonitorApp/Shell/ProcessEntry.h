#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Shell/CommandLine.h"
#include "ZevroMonitorApp/Shell/ShellAlert.h"

namespace zevro {

/// What the entry hands to the application when no mode ended the process.
struct LaunchRequest {
    const CommandLine& commandLine;
    /// The layout named with "--layout"; the model starts on it.
    std::optional<std::string> layoutName;
};

/// Runs the application (the application delegate's part) and returns the
/// process's exit status.
using ApplicationLauncher = std::function<int(const LaunchRequest&)>;

/// The first code that runs: examines the command line in one fixed order,
/// one row per option. A row whose option is present runs its handler; a
/// handler that returns a status ends the process with it, one that returns
/// none lets the examination go on. When no row ended it, the session's
/// preferences store is installed and the application launched. Main
/// thread only.
class ProcessEntry {
public:
    /// The values a row found, or none when its option is absent (or lacks a value).
    using Matcher = std::function<std::optional<std::vector<std::string>>(const CommandLine&)>;
    using Handler = std::function<std::optional<int>(ProcessEntry&, const std::vector<std::string>& values)>;

    struct Row {
        /// The option (or the name of a start-up step).
        std::string name;
        Matcher matches;
        Handler handler;
    };

    ProcessEntry(CommandLine commandLine, std::ostream& out, std::ostream& err, ShellAlert& alert,
                 ApplicationLauncher launcher);
    /// Removes an isolated run's private home.
    ~ProcessEntry();
    ProcessEntry(const ProcessEntry&) = delete;
    ProcessEntry& operator=(const ProcessEntry&) = delete;

    /// The rows in the order they are examined.
    static std::vector<Row> standardRows();
    std::vector<Row>& rows() { return rows_; }
    /// Replaces the handler of the row named `name`; false when there is none.
    bool setHandler(std::string_view name, Handler handler);

    /// Examines the command line and returns the exit status.
    int run();

    const CommandLine& commandLine() const { return commandLine_; }
    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }
    ShellAlert& alert() { return alert_; }
    std::optional<std::string>& layoutName() { return layoutName_; }
    /// Marks that the isolation was installed, so it is torn down at the end.
    void setIsolated() { isolated_ = true; }

    /// The handler of a row whose subsystem this build lacks: one line and status 2.
    static std::optional<int> notAvailable(ProcessEntry& entry, std::string_view option);

private:
    CommandLine commandLine_;
    std::ostream& out_;
    std::ostream& err_;
    ShellAlert& alert_;
    ApplicationLauncher launcher_;
    std::vector<Row> rows_;
    std::optional<std::string> layoutName_;
    bool isolated_ = false;
};

}  // namespace zevro
