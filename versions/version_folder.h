#pragma once
// Deleting one version of a car kind from the card: the folder CarDB/<path>/<version>.
//
// Only entries that a plain delete on the card's FAT file system removes are deleted: files
// with the archive or the normal attribute (platform/file_attributes.h maps them onto Linux:
// every file the owner may write, and every symbolic link). A read-only file stays, and so
// does a folder whose name begins with "." together with everything in it. Folders that stay
// keep their parents alive. For DeleteVersionFolder neither counts as a failure (only a file
// that should have gone and did not does); DeleteCarVersion fails whenever the version's
// folder is still on the card afterwards, as the version then still is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

class CKestCar;

// Deletes the version `versionText` of `record` from the card whose root is `card`. The
// folder is found the way the card names it, ignoring letter case in every component
// ("cardb/audi/v5.10" answers CarDB, AUDI and V5.10).
//
// 0 when the folder was deleted or is not there; 1 on failure (also when the folder is still
// there after the deletion), and 1 without touching
// anything when the record has no language code, name or path, when no card folder is set,
// or when the path or the label would lead anywhere but to one version folder of the card:
// a ".." part, an empty label (the car kind's own folder, holding every version), a label
// with a separator, ".", "..". A path with a separator in front is a path below CarDB/.
int DeleteCarVersion(const std::string& card, const CKestCar& record,
                     std::string_view versionText);

// The room that the version `versionText` of `record` takes on the card whose root is `card`,
// in bytes: the space the file system gives every file and folder below the version's folder
// and the folder itself, found as DeleteCarVersion finds it. What deleting the whole version
// would free; 0 when the version is not on the card (or is a link, which takes no room).
uint64_t VersionRoom(const std::string& card, const CKestCar& record,
                     std::string_view versionText);
// VersionRoom of each of the record's local versions, in their order: the sizes a listing
// shows. A version of a few thousand files takes a while to add up: measure it on a worker.
std::vector<uint64_t> VersionRooms(const std::string& card, const CKestCar& record);

// Deletes the folder `path` under the rule above. 0 on success, also when `path` is no
// folder; 1 when a deletable entry could not be deleted or a folder could not be read. A
// symbolic link is removed, never followed, also when `path` itself is one: what it points to
// lies outside the card's tree.
int DeleteVersionFolder(const std::string& path);

}  // namespace kest
