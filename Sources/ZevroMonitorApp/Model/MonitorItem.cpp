/*
 * Builds an output tile from caller-supplied fields, copying the renderer and cue settings from
 * the output record when there is one.
 */
#include "ZevroMonitorApp/Model/MonitorItem.h"

#include <utility>

#include "ZevroMonitorApp/Model/SourceItem.h"

namespace zevro {

MonitorItem MonitorItem::make(MonitorItem fields, std::optional<bool> peaksOn) {
    fields.sub = withTileTrimSuffix(std::move(fields.sub), fields.trimDB);
    // An explicit peaksOn wins; otherwise the record's flag is used, and true when there is no
    // record, as for the add tile.
    fields.peaksOn = peaksOn.value_or(fields.monitor ? fields.monitor->peaksOn : true);
    if (fields.monitor) {
        fields.renderer = fields.monitor->renderer;
        fields.cueFoldMode = fields.monitor->cueFoldMode;
        fields.cueFlipLR = fields.monitor->cueFlipLR;
    }
    fields.isActive = fields.isSelected || (fields.monitor && fields.monitor->isActive);
    // Reset here, so any values passed in `fields` are dropped.
    fields.rendererDirect = false;
    fields.skippedProcessing.clear();
    return fields;
}

}  // namespace zevro
