#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "ZevroMonitorApp/SelfCheck/SelfCheckReport.h"

namespace zevro {

class SelfCheckRunContext;

/// The suites and inline cases this build has. A name or number the tables
/// lack is a step of the run that is not built yet; the run names it once
/// and goes on.
namespace SelfCheckRegistry {

/// A suite: reports its cases through the run's report function only.
using Suite = std::function<void(const SelfCheckReportFunction& report)>;
/// An inline case: reaches the run's state through the context.
using InlineCase = std::function<void(SelfCheckRunContext& run)>;

/// Suites by entry name ("run0199", "SelfCheck0218.run", …).
const std::map<std::string, Suite, std::less<>>& suites();
/// Inline cases by number (1 to 164).
const std::map<int, InlineCase>& inlineCases();

const Suite* findSuite(std::string_view name);
const InlineCase* findInlineCase(int number);

}  // namespace SelfCheckRegistry
}  // namespace zevro
