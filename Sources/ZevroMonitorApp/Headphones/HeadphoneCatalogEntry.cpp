/*
 * Builds catalogue entries whose search keys are folded once at construction, so each search only
 * folds its query tokens.
 */
#include "ZevroMonitorApp/Headphones/HeadphoneCatalogEntry.h"

#include "Platform/Text/UnicodeText.h"

namespace zevro {

std::string HeadphoneCatalogEntry::fold(std::string_view text) { return platform::foldedForMatching(text); }

HeadphoneCatalogEntry HeadphoneCatalogEntry::make(std::string id, std::string name, std::string source,
                                                  std::optional<std::string> form, std::optional<std::string> rig,
                                                  Origin origin) {
    HeadphoneCatalogEntry entry;
    // The keys are folded before name, source and rig are moved into the entry, while those
    // arguments still hold their text.
    entry.nameKey = fold(name);
    entry.sourceKey = fold(source);
    if (rig) entry.rigKey = fold(*rig);
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.source = std::move(source);
    entry.form = std::move(form);
    entry.rig = std::move(rig);
    entry.origin = origin;
    return entry;
}

}  // namespace zevro
