/*
 * Builds the trim text of a source tile and completes tile fields: `make` adds the trim suffix to
 * `sub` and settles `peaksOn`.
 */
#include "ZevroMonitorApp/Model/SourceItem.h"

#include <utility>

#include "Platform/Text/NumberText.h"

namespace zevro {

std::string tileTrimSuffix(float trimDB) { return " \u00B7 " + platform::fixedText(trimDB, 1) + " dB"; }

std::string withTileTrimSuffix(std::string sub, float trimDB) {
    if (trimDB == 0) return sub;
    const std::string suffix = tileTrimSuffix(trimDB);
    // The check keeps repeated calls from doubling the text: with a trim of -3, a `sub` already
    // ending in " · -3.0 dB" is left as is.
    if (!sub.ends_with(suffix)) sub += suffix;
    return sub;
}

SourceItem SourceItem::make(SourceItem fields, std::optional<bool> peaksOn) {
    fields.sub = withTileTrimSuffix(std::move(fields.sub), fields.trimDB);
    // An explicit argument wins; otherwise the source's flag is used, and with no source the value
    // is true.
    fields.peaksOn = peaksOn.value_or(fields.source ? fields.source->peaksOn : true);
    return fields;
}

}  // namespace zevro
