/*
 * Finds suites by entry name and inline cases by number in two function-local static maps; each
 * find answers a pointer into its map, or nullptr for an absent key.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckRegistry.h"

namespace zevro::SelfCheckRegistry {

// Each suite and inline case joins its table here when it is built.
const std::map<std::string, Suite, std::less<>>& suites() {
    static const std::map<std::string, Suite, std::less<>> table{};
    return table;
}

const std::map<int, InlineCase>& inlineCases() {
    static const std::map<int, InlineCase> table{};
    return table;
}

const Suite* findSuite(std::string_view name) {
    const auto& table = suites();
    // std::less<> lets the string_view key be compared without building a std::string.
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

const InlineCase* findInlineCase(int number) {
    const auto& table = inlineCases();
    const auto found = table.find(number);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace zevro::SelfCheckRegistry
