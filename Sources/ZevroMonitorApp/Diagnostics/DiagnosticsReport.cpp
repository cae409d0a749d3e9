/*
 * Turns a DiagnosticsReportInputs snapshot into the plain-text report. render calls the section
 * writers in a fixed order (app and system, devices, sources, outputs, windows, engine), and each
 * one appends to a shared Lines buffer; the recent events come last and everything is joined at
 * the end. Headings are padded with '=' to a fixed width counted in UTF-8 code points. The outputs
 * section resolves the output binding again through RoutingModel, against the enumeration plus
 * placeholders for absent interfaces, so every requested interface still gets a channel range.
 */
#include "ZevroMonitorApp/Diagnostics/DiagnosticsReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "Platform/Text/NumberText.h"
#include "ZevroMonitorApp/Model/IdentityText.h"
#include "ZevroMonitorApp/Model/MonitorRenderer.h"
#include "ZevroMonitorApp/Model/MonitorRole.h"
#include "ZevroMonitorApp/Model/RoutingModel.h"

namespace zevro::DiagnosticsReport {
namespace {

using IdentityText::flag;
using IdentityText::number;
using Inputs = DiagnosticsReportInputs;

constexpr std::string_view kWarning = "\u26A0\uFE0E";
constexpr std::size_t kHeadingWidth = 58;

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "é" is two
// bytes and counts as one, so titles with non-ASCII characters pad correctly.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string quotedList(const std::vector<std::string>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + values[i] + "\"";
    }
    return text + "]";
}

std::vector<std::int64_t> firstSixteen(const std::vector<std::int64_t>& route) {
    // Copies at most 16 entries; a shorter or empty route is copied whole.
    return {route.begin(), route.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(route.size(), 16))};
}

std::string wholeNumber(double value) {
    // NaN and infinities print "0". Other values are truncated toward zero before printing, so
    // 12.9 gives "12" and -3.7 gives "-3".
    if (!std::isfinite(value)) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(value));
    return text;
}

class Lines {
public:
    void add(std::string line) { lines_.push_back(std::move(line)); }
    // Each section starts with an empty line. Its title is padded with '=' until title plus
    // padding reaches 58 code points: a 10-character title gets 48 '=', and a title of 58 or more
    // gets none.
    void section(std::string_view title) {
        add("");
        std::string heading = "== " + std::string(title) + " ";
        const std::size_t count = characterCount(title);
        if (count < kHeadingWidth) heading.append(kHeadingWidth - count, '=');
        add(std::move(heading));
    }
    std::string joined() const {
        std::string text;
        // Every line ends with a line feed, including the last one.
        for (const auto& line : lines_) text += line + "\n";
        return text;
    }

private:
    std::vector<std::string> lines_;
};

bool sameDevice(const std::optional<AudioDeviceInfo>& a, const std::optional<AudioDeviceInfo>& b) {
    // Two absent devices count as the same, and one absent with one present count as different.
    // Present devices are compared by uid only; names and channel counts are ignored.
    if (!a && !b) return true;
    return a && b && a->uid == b->uid;
}

// Used by both the sources and outputs sections. The six-space indent places it under the item
// line it belongs to.
std::string recordLineC(float trimDB, bool muted, bool locked, bool peaks, bool lufs) {
    return "      trim=" + number(trimDB) + "dB muted=" + flag(muted) + " locked=" + flag(locked) +
           " peaks=" + flag(peaks) + " lufs=" + flag(lufs);
}

void appAndSystem(Lines& out, const Inputs& in) {
    out.section("App & system");
    out.add("version: (not running from an app bundle \u2014 " + in.host.executablePath + ")");
    out.add("OS: " + in.host.operatingSystem);
    out.add("hardware: " + in.host.hardwareModel + " \u00B7 " + std::to_string(in.host.processorCount) +
            " cores \u00B7 " + std::to_string(in.host.physicalMemoryBytes >> 30) + " GB");
    char hours[64];
    // Hours are rounded by "%.0f", so 4,000 s (about 1.11 h) prints "1".
    std::snprintf(hours, sizeof hours, "%.0f", in.host.uptimeSeconds / 3600.0);
    out.add(std::string("system uptime: ") + hours + " h");
    out.add("signature: " + in.host.signature);

    out.section("Microphone permission (the app captures through it)");
    out.add("status: " + micPermissionDescription(in.microphone));
    out.add("bridge.authOK: " + flag(in.bridge.authOK));
}

void devices(Lines& out, const Inputs& in) {
    out.section("Audio devices seen right now");
    // An empty enumeration ends the section after a single note line.
    if (in.devices.empty()) {
        out.add("(none \u2014 CoreAudio returned an empty enumeration)");
        return;
    }
    const auto& inputBus = in.routing.inputBus.device;
    const auto& outputBus = in.routing.outputBus.device;
    for (const auto& device : in.devices) {
        std::vector<std::string> tags;
        // One device can be both buses and then carries both tags, as " [SOURCE BUS, OUTPUT BUS]";
        // with no tags, nothing is appended.
        if (inputBus && device.uid == inputBus->uid) tags.emplace_back("SOURCE BUS");
        if (outputBus && device.uid == outputBus->uid) tags.emplace_back("OUTPUT BUS");
        std::string tagText;
        if (!tags.empty()) {
            tagText = " [" + tags[0];
            for (std::size_t i = 1; i < tags.size(); ++i) tagText += ", " + tags[i];
            tagText += "]";
        }
        out.add("  " + device.name + tagText + "  in=" + std::to_string(device.inputChannels) +
                "ch out=" + std::to_string(device.outputChannels) + "ch  id=" + std::to_string(device.id) +
                "  uid=" + device.uid);
    }
}

void sources(Lines& out, const Inputs& in) {
    const auto& bus = in.routing.inputBus;
    out.section("Routing \u2014 sources");
    out.add("input bus device: " + describe(bus.device));
    out.add("selected source: " + in.routing.selectedSourceID);
    for (const auto& source : bus.sources) {
        const bool selected = source.id == in.routing.selectedSourceID;
        out.add(std::string("  ") + (selected ? "\u25B6" : " ") + " " + source.name + " \u00B7 " + source.layoutName +
                " \u00B7 map=" + platform::bracketedList(source.channelMap));
        // The device the source actually resolves to. When it differs from the bus device (by uid,
        // or because only one of them exists), the warning says the source cannot meter.
        const auto effective = bus.deviceFor(source);
        std::string line = "      device: " + describe(effective);
        if (!sameDevice(effective, bus.device)) {
            line += "   " + std::string(kWarning) + " NOT on the capture bus \u2014 this source cannot meter";
        }
        out.add(std::move(line));
        out.add(recordLineC(source.trimDB, source.muted, source.locked, source.peaksOn, source.lufsOn));
    }
}

/// The enumeration plus a placeholder for every interface the outputs ask
/// for that is not listed, so the binding shows where each would sound.
std::vector<AudioDeviceInfo> availableWithPlaceholders(const Inputs& in) {
    // Starts from a copy of the enumeration; placeholders are only ever appended.
    std::vector<AudioDeviceInfo> available = in.devices;
    std::set<std::string> known;
    for (const auto& device : in.devices) known.insert(device.uid);
    const auto& bus = in.routing.outputBus;
    std::vector<std::string> asked;
    // The bus device is asked for first, then each monitor's own interface in monitor order.
    if (bus.device) asked.push_back(bus.device->uid);
    for (const auto& output : bus.monitors) {
        if (output.deviceUID) asked.push_back(*output.deviceUID);
    }
    for (const auto& uid : asked) {
        // insert fails for a uid that is already enumerated or already added, so each missing uid
        // gets exactly one placeholder.
        if (!known.insert(uid).second) continue;
        AudioDeviceInfo placeholder;
        placeholder.uid = uid;
        // A placeholder for the bus device keeps its name and output channel count. Any other
        // placeholder is named by its uid and keeps default channel counts.
        if (bus.device && bus.device->uid == uid) {
            placeholder.name = bus.device->name;
            placeholder.outputChannels = bus.device->outputChannels;
        } else {
            placeholder.name = uid;
        }
        available.push_back(std::move(placeholder));
    }
    return available;
}

void outputs(Lines& out, const Inputs& in) {
    const auto& bus = in.routing.outputBus;
    out.section("Routing \u2014 outputs");
    std::set<std::string> present;
    for (const auto& device : in.devices) present.insert(device.uid);
    // Presence is checked against the real enumeration, not the placeholder list, so placeholder
    // interfaces are flagged as not present.
    const auto notPresent = [&](const AudioDeviceInfo& device) {
        return present.count(device.uid) ? std::string() : "   " + std::string(kWarning) + " NOT PRESENT";
    };
    // Resolving against the placeholders gives absent interfaces a place in the binding, so their
    // channel ranges can still be shown.
    const OutputBinding binding =
        RoutingModel::resolveOutputBinding(bus, availableWithPlaceholders(in), in.routing.selectedMonitorID);

    out.add("bus device (outputs with no interface of their own follow it): " + describe(bus.device));
    if (binding.devices.size() >= 2) {
        out.add("bound as ONE private aggregate over " + std::to_string(binding.devices.size()) +
                " interfaces, in this order:");
        for (const auto& device : binding.devices) {
            const auto found = binding.offsets.find(device.uid);
            // A device without a recorded offset is shown as starting at offset 0.
            const std::int64_t first = found == binding.offsets.end() ? 0 : found->second;
            char start[32];
            // The range is printed one-based. An offset of 8 on a 2-channel device prints "
            // 9…10"; "%3lld" right-aligns the start in three columns.
            std::snprintf(start, sizeof start, "%3lld", static_cast<long long>(first + 1));
            out.add(std::string("   ch ") + start + "\u2026" + std::to_string(first + device.outputChannels) + "  " +
                    device.name + notPresent(device));
        }
    } else if (binding.devices.size() == 1) {
        const auto& device = binding.devices.front();
        out.add("bound to the selected output's interface: " + device.name + " (" +
                std::to_string(device.outputChannels) + "ch)" + notPresent(device));
    } else {
        out.add(std::string(kWarning) + " no output interface resolved \u2014 nothing can be bound");
    }
    if (!binding.missingUIDs.empty()) {
        out.add(std::string(kWarning) + " outputs ask for interfaces that are not present: " +
                quotedList(binding.missingUIDs));
    }
    if (bus.multiOutput) {
        const auto& spec = *bus.multiOutput;
        out.add("multi-output spec: '" + spec.name + "' over " + std::to_string(spec.deviceUIDs.size()) +
                " devices " + quotedList(spec.deviceUIDs) + " (" +
                (spec.isDerived ? "derived from the outputs" : "pinned by the operator") + ")");
    }
    out.add("selected monitor: " + in.routing.selectedMonitorID.value_or("(none)"));

    const std::string busName = bus.device ? bus.device->name : "(no bus device)";
    for (const auto& output : bus.monitors) {
        // Comparing the optional selection with the id is false when no monitor is selected, so no
        // output gets the marker.
        const bool selected = in.routing.selectedMonitorID == output.id;
        out.add(std::string("  ") + (selected ? "\u25B6" : " ") + " " + output.name + " \u00B7 " + output.layoutName +
                " \u00B7 map=" + platform::bracketedList(output.channelMap) + " \u00B7 role=" +
                std::string(platform::toString(output.role)) + " renderer=" +
                std::string(platform::toString(output.renderer)));
        std::string line = "      interface: " + deviceName(output, busName, in.devices);
        if (!output.deviceUID) line += " (follows the bus)";
        // No offset means the output is not routed. An offset of 0 adds nothing to the line. Any
        // other offset appends the channel map that RoutingModel::absolute gives for that offset.
        const auto offset = binding.offset(output);
        if (!offset) {
            line += "   " + std::string(kWarning) + " NOT PRESENT \u2014 this output is not routed";
        } else if (*offset != 0) {
            line += "   \u2192 sink channels " +
                    platform::bracketedList(RoutingModel::absolute(output, *offset).channelMap);
        }
        out.add(std::move(line));
        out.add(recordLineC(output.trimDB, output.muted, output.locked, output.peaksOn, output.lufsOn));
    }
}

void windows(Lines& out, const Inputs& in) {
    out.section("Windows & preferences (why a settings window can hide)");
    out.add("always on top: " + flag(in.alwaysOnTop) + "   theme: " + in.themeID + "   material: " + in.themeMaterial);
    // A missing list (no application) and an empty list both produce the same single note, and the
    // section ends there.
    if (!in.windows || in.windows->empty()) {
        out.add("  (no application windows \u2014 command-line export)");
        return;
    }
    for (const auto& window : *in.windows) {
        // Only windows that are visible or key are listed; hidden non-key windows are skipped.
        if (!window.isVisible && !window.isKey) continue;
        out.add("  " + window.className + " '" + window.title + "' level=" + std::to_string(window.level) +
                " key=" + flag(window.isKey) + " visible=" + flag(window.isVisible) + " frame=" +
                wholeNumber(window.x) + "," + wholeNumber(window.y) + " " + wholeNumber(window.width) + "x" +
                wholeNumber(window.height));
    }
}

void engine(Lines& out, const Inputs& in) {
    const auto& s = in.stats;
    out.section("Engine");
    out.add("running: " + flag(s.isRunning) + "   muted(CUT): " + flag(s.muted) + "   dim: " + flag(s.dimmed) +
            "   volume: " + number(s.volumeDB) + " dB");
    out.add("source: '" + s.sourceName + "'   sink: '" + s.sinkName + "'   negotiated out: " +
            std::to_string(s.negotiatedChannels) + "ch @ " + number(s.sampleRate) + " Hz");
    out.add("capture callbacks: " + std::to_string(s.callbacks) + " (non-zero " + std::to_string(s.nonZeroCallbacks) +
            ")   capture peak: " + number(s.capturePeak));
    out.add("render frames to sink: " + std::to_string(s.renderFramesWrittenToSink) + " (non-zero " +
            std::to_string(s.renderNonZeroFrames) + ", underruns " + std::to_string(s.renderUnderruns) + ")");
    out.add("ring: writes=" + std::to_string(s.ringWrites) + " reads=" + std::to_string(s.ringReads) +
            " overruns=" + std::to_string(s.ringOverruns) + " underruns=" + std::to_string(s.ringUnderruns));
    // Only the first 16 route entries are printed, so a wide route does not flood the report.
    out.add("route (first 16): " + platform::bracketedList(firstSixteen(s.route)));
    out.add("last error: " + in.bridge.lastErrorMessage.value_or("(none)"));
    out.add("start error: " + in.bridge.engineStartError.value_or("(none)"));
    out.add("switching: " + flag(in.bridge.isSwitching) + "   input silent: " + flag(in.bridge.inputSilent));
    out.add("engine configuration changes: " + std::to_string(in.engineConfigurationChanges));

    out.section("Satellite outputs (other interfaces sounding at the same time)");
    if (in.satellites.empty()) out.add("(none running)");
    for (const auto& lane : in.satellites) {
        out.add("  '" + lane.deviceName + "' " + std::to_string(lane.channels) + "ch route=" +
                platform::bracketedList(firstSixteen(lane.route)) +
                " frames=" + std::to_string(lane.framesWrittenToSink) + " nonZero=" + std::to_string(lane.nonZeroFrames) +
                " underruns=" + std::to_string(lane.underruns) +
                " ringOverruns=" + std::to_string(lane.ringOverruns));
    }
    for (const auto& reason : in.satelliteSkips) out.add("  skipped: " + reason);

    const auto& n = in.negotiation;
    out.section("Capture negotiation (why a channel can be silent)");
    // Both channel counts at zero is taken to mean nothing was negotiated. This matches the
    // defaults of an engine that never started.
    if (n.deviceTruthChannels == 0 && n.tapChannels == 0) {
        out.add("(no start has been negotiated in this session)");
    } else {
        out.add("source '" + n.sourceName + "': driver declares " + std::to_string(n.deviceTruthChannels) +
                "ch, the callback was negotiated at " + std::to_string(n.tapChannels) + "ch @ " +
                number(n.sampleRate) + " Hz");
        out.add("highest source channel the routing consumes: " + std::to_string(n.requiredSourceIndex) +
                " \u2014 " + n.requirementOrigin);
        // With a narrow warning, the follow-up line names tapChannels as the first channel left
        // silent, counting channels from zero.
        if (n.narrowWarning) {
            out.add(std::string(kWarning) + " NARROW: " + *n.narrowWarning);
            out.add("   \u2192 channels " + std::to_string(n.tapChannels) +
                    " and above carry no material and are rendered silent (never substituted).");
        } else {
            out.add("verdict: the callback carries every channel the routing asks for");
        }
    }
    // Printed outside the branch above, so it appears whether or not a negotiation happened.
    out.add("installed tap channels: " + std::to_string(in.installedTapChannels));
}

}  // namespace

std::string micPermissionDescription(MicrophoneAuthorization state) {
    switch (state) {
        case MicrophoneAuthorization::notDetermined:
            return "not determined (never asked / asked and dismissed)";
        case MicrophoneAuthorization::restricted:
            return "RESTRICTED (managed by policy)";
        case MicrophoneAuthorization::denied:
            return "DENIED \u2014 System Settings \u203A Privacy & Security \u203A Microphone";
        case MicrophoneAuthorization::authorized:
            return "authorized";
    }
    // Reached only for a value outside the four named enumerators, for example one made by a cast.
    return "unknown";
}

std::string describe(const std::optional<AudioDeviceInfo>& device) {
    if (!device) return "(none)";
    return device->name + " (in=" + std::to_string(device->inputChannels) + "ch out=" +
           std::to_string(device->outputChannels) + "ch uid=" + device->uid + ")";
}

std::string deviceName(const Rovoruv& output, std::string_view busName, const std::vector<AudioDeviceInfo>& devices) {
    // An output without its own interface reports the bus name it was given, whether or not that
    // bus is enumerated.
    if (!output.deviceUID) return std::string(busName);
    for (const auto& device : devices) {
        if (device.uid == *output.deviceUID) return device.name;
    }
    // A uid that is not in the list is shown as the uid itself, marked offline.
    return *output.deviceUID + " (offline)";
}

std::string render(const DiagnosticsReportInputs& in) {
    Lines out;
    out.add("FENTO Rovoruv diagnostics");
    out.add("generated: " + in.generated);
    appAndSystem(out, in);
    devices(out, in);
    sources(out, in);
    outputs(out, in);
    windows(out, in);
    engine(out, in);
    out.section("Recent events (newest last)");
    // An empty event ring still produces a line, so the section is never blank.
    if (in.events.empty()) out.add("(no events recorded in this session)");
    for (const auto& event : in.events) out.add(event);
    return out.joined();
}

// Runs collect, then render, on the calling thread, so it inherits collect's thread requirements.
std::string text() { return render(collect()); }

}  // namespace zevro::DiagnosticsReport
