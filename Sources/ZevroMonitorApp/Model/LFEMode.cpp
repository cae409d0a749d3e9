/*
 * Gives each LFE mode its display title; any value but direct reads "Split".
 */
#include "ZevroMonitorApp/Model/LFEMode.h"

namespace zevro {

std::string_view title(LFEMode mode) { return mode == LFEMode::direct ? "Direct" : "Split"; }

}  // namespace zevro
