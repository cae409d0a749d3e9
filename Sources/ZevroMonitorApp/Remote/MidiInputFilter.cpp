/*
 * Builds the MIDI event filter from the app's current preferences and tests events against it; an
 * unset source or channel matches every event.
 */
#include "ZevroMonitorApp/Remote/MidiInputFilter.h"

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"

namespace zevro {

MidiInputFilter MidiInputFilter::current() {
    const std::shared_ptr<platform::UserDefaults> defaults = AppDefaults::current();
    MidiInputFilter filter;
    filter.source = defaults->stringValue("remote.midiSource");
    const std::int64_t stored = defaults->integerValue("remote.midiChannel");
    // A stored 10 becomes channel 9; 0, 17 or a negative value leaves the channel unset.
    if (stored >= 1 && stored <= 16) filter.channel = static_cast<std::uint8_t>(stored - 1);
    return filter;
}

bool MidiInputFilter::passes(const MidiEvent& event) const {
    return (!source || *source == event.sourceName) && (!channel || *channel == event.channel);
}

}  // namespace zevro
