// The tiles of the main window's source and output cards.
#include <algorithm>
#include <utility>

#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {
namespace {

// Each card list is padded up to this many tiles, counting the page's real tiles, the add tile and
// placeholders. The padding only adds tiles and never trims them.
constexpr std::size_t kTilesPerList = 7;
constexpr const char* kAddTitle = "\uFF0B Add";

/// After the page's tiles: the add tile when offered, then placeholders up to a full list.
template <typename Tile>
void finishList(std::vector<Tile>& tiles, bool offerAdd) {
    // The add tile's id is its position in the list, as with every other tile. A page with three
    // source tiles gets the add tile at id 3 and placeholders at ids 4, 5 and 6.
    if (offerAdd) {
        Tile add;
        add.id = static_cast<std::int64_t>(tiles.size());
        add.name = kAddTitle;
        add.isAdd = true;
        tiles.push_back(Tile::make(std::move(add), true));
    }
    // Placeholders carry only an id. When the real tiles and the add tile already reach the limit,
    // this loop adds nothing.
    while (tiles.size() < kTilesPerList) {
        Tile placeholder;
        placeholder.id = static_cast<std::int64_t>(tiles.size());
        tiles.push_back(Tile::make(std::move(placeholder), true));
    }
}

}  // namespace

// Each accessor runs checkThread before reading. The references point at members that each rebuild
// reassigns, so a held reference sees the newest tiles.
const std::vector<SourceItem>& AppModel::sources() const {
    checkThread();
    return sources_;
}

const std::vector<MonitorItem>& AppModel::monitors() const {
    checkThread();
    return monitors_;
}

std::int64_t AppModel::itemsPerPage() const {
    checkThread();
    return itemsPerPage_;
}

const AppModel::PageSlice& AppModel::sourcesSlice() const {
    checkThread();
    return sourcesSlice_;
}

const AppModel::PageSlice& AppModel::monitorsSlice() const {
    checkThread();
    return monitorsSlice_;
}

// Ceiling division gives the page count, and the requested page is clamped to the last one. For
// total 10, perPage 4 and page 5, there are 3 pages, the page becomes 2, the start is 8 and the
// count is 2. For total 0 the result is page 0, count 0 and pages 1.
AppModel::PageSlice AppModel::pageSlice(std::int64_t total, std::int64_t page, std::int64_t perPage) {
    // A perPage below 2 counts as 1, which also keeps zero and negative values out of the
    // division.
    const std::int64_t p = perPage < 2 ? 1 : perPage;
    const std::int64_t raw = total <= 0 ? 0 : total / p + (total % p != 0 ? 1 : 0);
    // The last page index is 0 when there are zero pages or one page.
    const std::int64_t last = raw >= 2 ? raw - 1 : 0;
    PageSlice slice;
    slice.page = std::clamp<std::int64_t>(page, 0, last);
    slice.start = slice.page * p;
    slice.count = std::clamp<std::int64_t>(total - slice.start, 0, p);
    // The page count is reported as at least 1, so an empty list still shows a single page.
    slice.pages = std::max<std::int64_t>(raw, 1);
    slice.total = total;
    return slice;
}

// An output without a device UID shows the bus name. Otherwise it shows the name of the first
// device with that UID, or the UID with an offline suffix when no device matches.
std::string AppModel::deviceName(const Rovoruv& monitor, std::string_view busName,
                                 const std::vector<AudioDeviceInfo>& devices) {
    if (!monitor.deviceUID) return std::string(busName);
    for (const AudioDeviceInfo& device : devices) {
        if (device.uid == *monitor.deviceUID) return device.name;
    }
    return *monitor.deviceUID + " (offline)";
}

// An explicit page argument wins; otherwise the currently shown page is kept. Both lists are
// rebuilt on every call.
void AppModel::rebuildPresentationItems(std::optional<std::int64_t> sourcesPage,
                                        std::optional<std::int64_t> monitorsPage) {
    checkThread();
    const InputBus& input = routingConfig_.inputBus;
    const OutputBus& output = routingConfig_.outputBus;

    // Sources.
    sourcesSlice_ = pageSlice(static_cast<std::int64_t>(input.sources.size()),
                              sourcesPage.value_or(this->sourcesPage()), itemsPerPage_);
    std::vector<SourceItem> sourceTiles;
    // g indexes input.sources across all pages, while tile.id counts from 0 within the page.
    for (std::int64_t g = sourcesSlice_.start; g < sourcesSlice_.start + sourcesSlice_.count; ++g) {
        const Source& source = input.sources[static_cast<std::size_t>(g)];
        // The device text comes from the source's own device first, then the input bus device,
        // then a fixed label.
        std::string deviceText = "Input";
        if (source.device) {
            deviceText = source.device->name;
        } else if (input.device) {
            deviceText = input.device->name;
        }
        SourceItem tile;
        tile.id = static_cast<std::int64_t>(sourceTiles.size());
        tile.globalIndex = g;
        tile.name = source.name;
        tile.layout = source.layoutName;
        tile.sub = deviceText + " \u00B7 " + source.channelRangeDescription();
        tile.isSelected = source.id == routingConfig_.selectedSourceID;
        // Each cue flag at position k is read from source.cueSends at the same position.
        for (std::size_t k = 0; k < tile.cues.size(); ++k) tile.cues[k] = source.cueSends[k].on;
        tile.sourceID = source.id;
        tile.source = source;
        tile.trimDB = source.trimDB;
        tile.isMuted = source.muted;
        tile.isLocked = source.locked;
        sourceTiles.push_back(SourceItem::make(std::move(tile), source.peaksOn));
    }
    // The add tile goes on whichever page is shown, as long as the source count is below
    // maxSources.
    finishList(sourceTiles, input.sources.size() < maxSources);
    sources_ = std::move(sourceTiles);

    // Outputs: main outputs only; cue targets are never tiles.
    const std::string busName = output.device ? output.device->name : "Output";
    // isPhysical is the same for every tile. It needs a bus device whose name AggregateKit does
    // not whitelist.
    const bool isPhysical = output.device && !AggregateKit::isWhitelistedSink(output.device->name);
    // visible holds pointers into output.monitors, so routingConfig_ must not change during this
    // rebuild.
    std::vector<const Rovoruv*> visible;
    for (const Rovoruv& monitor : output.monitors) {
        if (monitor.role == MonitorRole::main) visible.push_back(&monitor);
    }
    monitorsSlice_ = pageSlice(static_cast<std::int64_t>(visible.size()), monitorsPage.value_or(this->monitorsPage()),
                               itemsPerPage_);
    std::vector<MonitorItem> monitorTiles;
    for (std::int64_t k = monitorsSlice_.start; k < monitorsSlice_.start + monitorsSlice_.count; ++k) {
        const Rovoruv& monitor = *visible[static_cast<std::size_t>(k)];
        MonitorItem tile;
        tile.id = static_cast<std::int64_t>(monitorTiles.size());
        // globalIndex is the position in the full monitors list, which includes cue targets, found
        // by id. For monitors [main A, cue B, main C], C is visible index 1 but globalIndex 2. The
        // first match wins for a repeated id; with no match the field keeps its default.
        if (const auto index = std::find_if(output.monitors.begin(), output.monitors.end(),
                                            [&](const Rovoruv& other) { return other.id == monitor.id; });
            index != output.monitors.end()) {
            tile.globalIndex = index - output.monitors.begin();
        }
        tile.name = monitor.name;
        tile.layout = monitor.layoutName;
        tile.sub = deviceName(monitor, busName, allDevices_) + " \u00B7 " + monitor.channelRangeDescription();
        tile.isSelected = routingConfig_.selectedMonitorID == monitor.id;
        tile.isPhysical = isPhysical;
        tile.monitorID = monitor.id;
        tile.monitor = monitor;
        tile.trimDB = monitor.trimDB;
        tile.isMuted = monitor.muted;
        tile.isLocked = monitor.locked;
        tile.role = monitor.role;
        MonitorItem made = MonitorItem::make(std::move(tile), monitor.peaksOn);
        // These flags are set on the made tile, after make. rendererDirect is true when any
        // processing is skipped.
        made.skippedProcessing = routingConfig_.skippedProcessing(monitor.id);
        made.rendererDirect = !made.skippedProcessing.empty();
        monitorTiles.push_back(std::move(made));
    }
    // Offered only while an output can still be added (the limit counts cue targets too).
    finishList(monitorTiles, output.monitors.size() < maxMonitors);
    monitors_ = std::move(monitorTiles);
}

// Refreshes the selection flags in place without rebuilding tiles. Add tiles and tiles without an
// ID are never selected.
void AppModel::updateTileSelections() {
    checkThread();
    for (SourceItem& tile : sources_) {
        tile.isSelected = !tile.isAdd && tile.sourceID && *tile.sourceID == routingConfig_.selectedSourceID;
    }
    for (MonitorItem& tile : monitors_) {
        tile.isSelected = !tile.isAdd && tile.role == MonitorRole::main && tile.monitorID &&
                          routingConfig_.selectedMonitorID == *tile.monitorID;
        // A tile without a monitor copy is active only while it is selected.
        tile.isActive = tile.isSelected || (tile.monitor && tile.monitor->isActive);
    }
}

}  // namespace zevro
