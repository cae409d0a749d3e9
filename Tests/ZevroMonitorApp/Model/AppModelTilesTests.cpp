/*
 * Tests how AppModel cuts the source and output lists into pages and builds the tiles shown for
 * one page. pageSlice is a pure function that turns a total, a requested page and a page size into
 * a clamped page, start, count and page total. A model built through the fixture (modelWith,
 * configWith) reads its stored page from preferences and fills seven tiles per list: real tiles,
 * then an optional add tile, then empty placeholders. The SourceItem::make and MonitorItem::make
 * factories merge caller fields with the attached record. Page and selection setters rebuild the
 * tiles themselves, while the stored page preference stays as it was set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AggregateKit.h"
#include "ZevroMonitorApp/Support/AppModelFixture.h"

using namespace zevro;
using namespace zevro::testing_support;

namespace {

using AppModelTiles = AppModelTest;
using Slice = AppModel::PageSlice;

// Worked rows: {14,2,6} gives 3 pages, start 2*6=12 and count 14-12=2. {10,9,6} clamps page 9 to
// the last page 1, so start 6 and count 4. A negative page clamps to 0. A page size of 0 or below
// acts as 1, so {5,9,-4} yields 5 pages and clamps to page 4. An empty list still reports one page
// with count 0.
TEST(AppModelPageSlice, CutsPagesWithTheRequestedPageClamped) {
    struct Case {
        std::int64_t total, page, perPage;
        Slice expected;  // page, start, count, pages, total
    };
    const Case cases[] = {
        {0, 0, 6, {0, 0, 0, 1, 0}},     {6, 0, 6, {0, 0, 6, 1, 6}},      {7, 1, 6, {1, 6, 1, 2, 7}},
        {14, 2, 6, {2, 12, 2, 3, 14}},  {10, 9, 6, {1, 6, 4, 2, 10}},    {10, -3, 6, {0, 0, 6, 2, 10}},
        {5, 3, 1, {3, 3, 1, 5, 5}},     {5, 3, 0, {3, 3, 1, 5, 5}},      {5, 9, -4, {4, 4, 1, 5, 5}},
        {12, 1, 6, {1, 6, 6, 2, 12}},   {3, INT64_MAX, 6, {0, 0, 3, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.page) + " " + std::to_string(c.perPage));
        EXPECT_EQ(AppModel::pageSlice(c.total, c.page, c.perPage), c.expected);
    }
}

// A nonzero trim appends " · <trim> dB" with one decimal. Feeding the finished sub back in must
// not add the suffix a second time. A zero trim adds nothing, while -0.04 still gets a suffix and
// prints as "-0.0".
TEST(AppModelTileText, TrimSuffixIsAppendedOnce) {
    Source record = source("s", "2.0", {0, 1});
    record.trimDB = -3;
    SourceItem fields;
    fields.sub = "Input \u00B7 1\u20132";
    fields.trimDB = -3;
    fields.source = record;
    const SourceItem tile = SourceItem::make(fields);
    EXPECT_EQ(tile.sub, "Input \u00B7 1\u20132 \u00B7 -3.0 dB");
    fields.sub = tile.sub;
    EXPECT_EQ(SourceItem::make(fields).sub, tile.sub);

    struct Case {
        float trim;
        const char* suffix;
    };
    const Case cases[] = {{0, ""}, {2.25f, " \u00B7 2.2 dB"}, {0.06f, " \u00B7 0.1 dB"}, {-0.04f, " \u00B7 -0.0 dB"},
                          {12, " \u00B7 12.0 dB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trim);
        MonitorItem monitorFields;
        monitorFields.sub = "Out";
        monitorFields.trimDB = c.trim;
        EXPECT_EQ(MonitorItem::make(monitorFields).sub, std::string("Out") + c.suffix);
    }
}

// With a record attached, renderer, cueFoldMode, cueFlipLR, peaksOn and isActive come from the
// record. The role, and the muted flag of the fields, win over the record. rendererDirect and
// skippedProcessing are cleared. Passing true as the second argument forces peaksOn on.
TEST(AppModelTileText, ConstructorsTakeRecordValuesWhereTheRulesSay) {
    Rovoruv record = output("m", "2.0", {0, 1});
    record.renderer = MonitorRenderer::fentoRoom;
    record.cueFoldMode = 2;
    record.cueFlipLR = true;
    record.peaksOn = false;
    record.isActive = true;
    record.muted = true;
    MonitorItem fields;
    fields.monitor = record;
    fields.renderer = MonitorRenderer::none;
    fields.role = MonitorRole::cueD;
    fields.isMuted = false;
    fields.rendererDirect = true;
    fields.skippedProcessing = {"x"};
    const MonitorItem tile = MonitorItem::make(fields);
    EXPECT_EQ(tile.renderer, MonitorRenderer::fentoRoom);
    EXPECT_EQ(tile.cueFoldMode, 2);
    EXPECT_TRUE(tile.cueFlipLR);
    EXPECT_FALSE(tile.peaksOn);
    EXPECT_TRUE(tile.isActive);
    EXPECT_EQ(tile.role, MonitorRole::cueD);  // always from the arguments
    EXPECT_FALSE(tile.isMuted);
    EXPECT_FALSE(tile.rendererDirect);
    EXPECT_TRUE(tile.skippedProcessing.empty());
    EXPECT_TRUE(MonitorItem::make(fields, true).peaksOn);

    // With no record, the renderer is kept from the fields, and a selected tile comes out active
    // with peaks on. A default-constructed item counts as empty.
    MonitorItem bare;
    bare.renderer = MonitorRenderer::fentoRoom;
    bare.isSelected = true;
    const MonitorItem plain = MonitorItem::make(bare);
    EXPECT_EQ(plain.renderer, MonitorRenderer::fentoRoom);
    EXPECT_TRUE(plain.isActive);
    EXPECT_TRUE(plain.peaksOn);
    EXPECT_TRUE(MonitorItem::make(MonitorItem{}).isEmpty());
}

// Pages hold six real tiles, because seven rows of 6 per page give the expected indexes. For
// example, 10 sources with stored page 9 clamp to page 1 and show globals 6–9. The tile id is the
// slot 0–6, while globalIndex is the position in the full list. The 14-source row on its last page
// expects no add tile.
TEST_F(AppModelTiles, SourcePagesHoldTilesThenTheAddTileThenPlaceholders) {
    struct Case {
        std::size_t sources;
        std::int64_t storedPage;
        std::int64_t page;
        std::vector<std::int64_t> globalIndexes;
        bool addTile;
    };
    const Case cases[] = {
        {1, 0, 0, {0}, true},
        {6, 0, 0, {0, 1, 2, 3, 4, 5}, true},
        {7, 1, 1, {6}, true},
        {14, 2, 2, {12, 13}, false},
        {10, 9, 1, {6, 7, 8, 9}, true},
        {10, -3, 0, {0, 1, 2, 3, 4, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sources) + " sources, stored page " + std::to_string(c.storedPage));
        // The fixture preference must be set before the model is built, because construction reads
        // it.
        preferences->set("sourcesPage", platform::DefaultsValue(c.storedPage));
        const auto model = modelWith(configWith(stereoSources(c.sources), stereoOutputs(1)));
        EXPECT_EQ(model->sourcesSlice().page, c.page);
        EXPECT_EQ(model->sourcesPage(), c.storedPage);  // a build never rewrites it
        const auto& tiles = model->sources();
        ASSERT_EQ(tiles.size(), 7u);
        std::size_t k = 0;
        for (; k < c.globalIndexes.size(); ++k) {
            EXPECT_EQ(tiles[k].id, static_cast<std::int64_t>(k));
            EXPECT_EQ(tiles[k].globalIndex, c.globalIndexes[k]);
            EXPECT_EQ(tiles[k].sourceID, "s" + std::to_string(c.globalIndexes[k]));
            EXPECT_EQ(tiles[k].name, "s" + std::to_string(c.globalIndexes[k]) + " name");
            EXPECT_EQ(tiles[k].layout, "2.0");
        }
        if (c.addTile) {
            EXPECT_TRUE(tiles[k].isAdd);
            EXPECT_EQ(tiles[k].name, "\uFF0B Add");
            EXPECT_TRUE(tiles[k].peaksOn);
            EXPECT_FALSE(tiles[k].isEmpty());
            ++k;
        }
        // Every slot left after the real tiles and the add tile must be an empty placeholder whose
        // id still equals its slot and whose four cue flags are all false.
        for (; k < tiles.size(); ++k) {
            EXPECT_TRUE(tiles[k].isEmpty());
            EXPECT_EQ(tiles[k].id, static_cast<std::int64_t>(k));
            EXPECT_EQ(tiles[k].cues, (std::array<bool, 4>{}));
        }
    }
}

// The sub line is the device text plus a 1-based channel range, so channels {2,3} read "3–4", plus
// the trim suffix. A source with its own device uses that device's name. Otherwise it reads
// "Input" until the input bus gets a device. The cues array mirrors each cueSends on flag.
TEST_F(AppModelTiles, SourceSubLineNamesTheDeviceChannelsAndTrim) {
    Source own = source("own", "2.0", {2, 3});
    own.device = device("Own-UID", 0, 4);
    own.cueSends[1].on = true;
    Source trimmed = source("trimmed", "2.0", {0, 1});
    trimmed.trimDB = -3;
    trimmed.muted = true;
    const auto model = modelWith(configWith({trimmed, own}, stereoOutputs(1)));
    EXPECT_EQ(model->sources()[0].sub, "Input \u00B7 1\u20132 \u00B7 -3.0 dB");
    EXPECT_TRUE(model->sources()[0].isMuted);
    EXPECT_TRUE(model->sources()[0].isSelected);
    EXPECT_EQ(model->sources()[1].sub, "Own-UID name \u00B7 3\u20134");
    EXPECT_EQ(model->sources()[1].cues, (std::array<bool, 4>{false, true, false, false}));

    RoutingConfig onBus = model->routingConfig();
    onBus.inputBus.device = device("Bus-UID", 0, 8);
    model->setRoutingConfig(onBus);
    // The config is swapped and then rebuilt explicitly before the tiles are read again.
    model->rebuildPresentationItems();
    EXPECT_EQ(model->sources()[0].sub, "Bus-UID name \u00B7 1\u20132 \u00B7 -3.0 dB");
}

// Cue-role outputs get no main tile, so total is 3. "bus" sits in slot 0 but keeps globalIndex 1,
// its place in the full list. A pinned UID found among the present devices shows that device's
// name. A UID that is not present shows "(offline)". The add tile follows the last output at slot
// 3.
TEST_F(AppModelTiles, OutputTilesShowMainOutputsWithGlobalIndexesAndDeviceTexts) {
    std::vector<Rovoruv> monitors = {output("cue", "2.0", {4, 5}, std::nullopt, MonitorRole::cueA),
                                     output("bus", "2.0", {0, 1}),
                                     output("pinned", "2.0", {0, 1}, "Interface-UID"),
                                     output("offline", "2.0", {0, 1}, "Gone-UID")};
    RoutingConfig config = configWith(stereoSources(1), monitors);
    config.outputBus.device = presentDevices()[0];
    const auto model = modelWith(config);
    const auto& tiles = model->monitors();
    ASSERT_EQ(tiles.size(), 7u);
    EXPECT_EQ(model->monitorsSlice().total, 3);
    EXPECT_EQ(tiles[0].monitorID, "bus");
    EXPECT_EQ(tiles[0].globalIndex, 1);
    EXPECT_EQ(tiles[0].sub, "Interface \u00B7 1\u20132");
    EXPECT_TRUE(tiles[0].isPhysical);
    EXPECT_EQ(tiles[1].sub, "Interface \u00B7 1\u20132");
    EXPECT_EQ(tiles[2].sub, "Gone-UID (offline) \u00B7 1\u20132");
    EXPECT_EQ(tiles[2].globalIndex, 3);
    EXPECT_TRUE(tiles[3].isAdd);
    EXPECT_FALSE(tiles[3].isPhysical);

    // With no device list, an unpinned output takes the bus text it is given.
    EXPECT_EQ(AppModel::deviceName(monitors[1], "Bus text", {}), "Bus text");

    // A safe silent sink as the output device is not physical; no device at all reads "Output".
    config.outputBus.device = AudioDeviceInfo{7, "Sink-UID", AggregateKit::safeSinkWhitelist().front(), 0, 2};
    model->setRoutingConfig(config);
    model->rebuildPresentationItems();
    EXPECT_FALSE(model->monitors()[0].isPhysical);
    config.outputBus.device.reset();
    model->setRoutingConfig(config);
    model->rebuildPresentationItems();
    EXPECT_EQ(model->monitors()[0].sub, "Output \u00B7 1\u20132");
    EXPECT_FALSE(model->monitors()[0].isPhysical);
}

// The add tile appears only while another output fits: 16 mains allow it and 17 do not. A cue
// target counts toward the same limit, so 15+1 allows it and 16+1 does not, while total still
// counts mains only. Stored page 2 holds globals 12 and up.
TEST_F(AppModelTiles, AddTileOnlyWhileAnOutputCanBeAdded) {
    struct Case {
        const char* name;
        std::size_t mains;
        std::size_t cues;
        bool addTile;
    };
    const Case cases[] = {{"16 main", 16, 0, true}, {"17 main", 17, 0, false}, {"16 main and a cue target", 16, 1, false},
                          {"15 main and a cue target", 15, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rovoruv> monitors = stereoOutputs(c.mains);
        const auto cues = stereoOutputs(c.cues, MonitorRole::cueA, "cue");
        monitors.insert(monitors.end(), cues.begin(), cues.end());
        preferences->set("monitorsPage", platform::DefaultsValue(2));
        const auto model = modelWith(configWith(stereoSources(1), monitors));
        EXPECT_EQ(model->monitorsSlice().total, static_cast<std::int64_t>(c.mains));
        const auto& tiles = model->monitors();
        const bool hasAdd = std::any_of(tiles.begin(), tiles.end(), [](const MonitorItem& t) { return t.isAdd; });
        EXPECT_EQ(hasAdd, c.addTile);
        // addMonitor yields a value exactly when the add tile is shown.
        EXPECT_EQ(model->addMonitor().has_value(), c.addTile);
    }
}

// The first output is selected by default. Each tile copies the config's skippedProcessing for its
// output, and rendererDirect is true exactly when that list is non-empty. The fentoRoom output has
// a non-empty list.
TEST_F(AppModelTiles, SelectionMarksAndActiveOutputs) {
    std::vector<Rovoruv> monitors = stereoOutputs(3);
    monitors[1].isActive = true;
    monitors[1].renderer = MonitorRenderer::fentoRoom;
    monitors[2].isActive = true;
    RoutingConfig config = configWith(stereoSources(2), monitors);
    const auto model = modelWith(config);
    const auto& tiles = model->monitors();
    EXPECT_TRUE(tiles[0].isSelected);
    EXPECT_TRUE(tiles[1].isActive);
    EXPECT_FALSE(tiles[1].isSelected);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto expected = model->routingConfig().skippedProcessing("m" + std::to_string(k));
        EXPECT_EQ(tiles[k].skippedProcessing, expected);
        EXPECT_EQ(tiles[k].rendererDirect, !expected.empty());
    }
    EXPECT_FALSE(tiles[1].skippedProcessing.empty());

    // Clearing the selection also leaves m0 inactive, since a selected tile reads as active. m2
    // keeps the active flag from its record. The setters rebuild, so tiles are read straight away.
    model->setSelectedMonitorID(std::nullopt);
    for (const MonitorItem& tile : model->monitors()) EXPECT_FALSE(tile.isSelected);
    EXPECT_FALSE(model->monitors()[0].isActive);
    EXPECT_TRUE(model->monitors()[2].isActive);
    model->setSelectedMonitorID("m2");
    EXPECT_TRUE(model->monitors()[2].isSelected);
    model->setSelectedSourceID("s1");
    EXPECT_FALSE(model->sources()[0].isSelected);
    EXPECT_TRUE(model->sources()[1].isSelected);
    for (std::size_t k = 2; k < 7; ++k) EXPECT_FALSE(model->sources()[k].isSelected);
}

// With 8 sources, page 5 clamps to page 1, which starts at s6, and with 7 outputs page 1 starts at
// m6. A rebuild given explicit pages uses them for that build only. nullopt keeps the stored
// monitors page. Neither the setters nor the builds trigger a config save.
TEST_F(AppModelTiles, PageSettersRebuildWithTheClampedPageAndKeepTheStoredValue) {
    const auto model = modelWith(configWith(stereoSources(8), stereoOutputs(7)));
    model->setSourcesPage(5);
    EXPECT_EQ(model->sourcesPage(), 5);
    EXPECT_EQ(model->sourcesSlice().page, 1);
    EXPECT_EQ(model->sources()[0].sourceID, "s6");
    model->setMonitorsPage(1);
    EXPECT_EQ(model->monitors()[0].monitorID, "m6");

    // A page given to a build is used for that build only.
    model->rebuildPresentationItems(0, std::nullopt);
    EXPECT_EQ(model->sourcesSlice().page, 0);
    EXPECT_EQ(model->sourcesPage(), 5);
    EXPECT_EQ(model->monitorsSlice().page, 1);
    EXPECT_EQ(saveCount(), 0u);
}

}  // namespace
