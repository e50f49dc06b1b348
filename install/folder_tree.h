#pragma once
// Folder routines around an installation: copying the staged tree onto the card, measuring
// and deleting trees, making folder paths. Paths are UTF-8 of any length; every walk goes
// through folder descriptors, one component per call, and never follows a symbolic link into
// another folder.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "platform/job_control.h"

namespace kest {

// Copies every file and folder below `source` into `destination` (made when missing, one
// level), replacing files of the same name (a read-only one too) and leaving other files in
// place. Each copy keeps the source's modification time and read-only state. A link to a file
// is copied as that file; a link to a folder is not entered (it could lead back up the tree).
// The job's checkpoint is passed between files and between chunks of a large file.
//
// Ok only when everything was copied completely; an error (its code the errno) for an empty or
// missing source, a destination that cannot be made, and any file that could not be copied
// whole (a card that fills up: ENOSPC). A file cut short is removed, so that no partial file
// passes for a copied one; the copy goes on with the other files.
[[nodiscard]] Status CopyFolderTree(const std::string& source, const std::string& destination,
                                    JobControl& job);

// The pieces of CopyFolderTree for a caller that decides itself where each copy goes
// (whole_copy.h). Both keep modification times and read-only states as CopyFolderTree does,
// and fail with the errno that made them fail as the error's code (ENOSPC for a full card).
// With a `log`, every file copied is hashed on its way and listed there, to be read back.
//
// One file a copy wrote: its path below the folder the copy went into ("/" between names),
// its size and the hash of the bytes that went into it (file_copy.h).
struct CopiedFile {
  std::string path;
  uint64_t size = 0;
  uint64_t hash = 0;
};
using CopyLog = std::vector<CopiedFile>;
//
// Copies the file `name` of the open folder `source_folder` (a link: the file it points to)
// into the open folder `dest_folder` as the new file `dest_name`, which must not exist yet. A
// copy that failed is removed.
[[nodiscard]] Status CopyFileInto(int source_folder, const char* name, int dest_folder,
                                  const char* dest_name, JobControl& job, CopyLog* log = nullptr);
// Copies the tree below the open folder `source_fd` into the open folder `dest_fd`.
[[nodiscard]] Status CopyTreeInto(int source_fd, int dest_fd, JobControl& job,
                                  CopyLog* log = nullptr);

// The size of every file below `folder`. Folders whose names begin with "." are not entered;
// links are not followed.
uint64_t MeasureFolderTree(const std::string& folder);
// The room the tree below `folder` takes on a card that hands out room in `unit`s (its
// allocation unit, platform/free_space.h): every file rounded up to whole units, and every
// folder, this one included, taking the units that hold its entries (at least one; an entry
// takes 32 bytes per 15 characters of its name and two more, as on exFAT). Folders whose names
// begin with "." are not entered; links are not followed. 20,000 files of 4 KiB take 2.5 GiB
// of a card with 128 KiB clusters, not 80 MB.
uint64_t MeasureCardRoom(const std::string& folder, uint64_t unit);
// What a copy that replaces the card's folder `card` by `folder` whole, keeping what the card's
// folder holds beyond `folder`'s (whole_copy.h), needs beyond MeasureCardRoom(folder): those
// files and folders, whatever their names, counted the same way, and the units by which their
// entries grow the folders that take them in.
uint64_t MeasureCardRoomKept(const std::string& folder, const std::string& card, uint64_t unit);
// As MeasureFolderTree, added to the process-wide total, which it returns. The caller sets the
// total to 0 first; one measurement at a time. (The engines measure with MeasureFolderTree.)
uint64_t GetFolderSize(const std::string& folder);
void SetFolderSizeTotal(uint64_t value);
uint64_t FolderSizeTotal();

// Deletes everything below `folder` and then the folder itself; Ok when the folder is gone at
// the end. Read-only files are not deleted (as on the card's FAT file system, where a plain
// delete refuses them), and they keep their folders alive (ENOTEMPTY). A link is removed,
// never followed. Empty `folder`: an error.
[[nodiscard]] Status DeleteFolderTree(const std::string& folder);

// Creates every missing folder of `path`. No result: a later open tells.
void CreateFolderPath(const std::string& path);

}  // namespace kest
