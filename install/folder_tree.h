#pragma once
// Folder routines around an installation: copying the staged tree onto the card, measuring
// and deleting trees, making folder paths. Paths are UTF-8 of any length; every walk goes
// through folder descriptors, one component per call, and never follows a symbolic link into
// another folder.

#include <cstdint>
#include <string>

#include "platform/job_control.h"

namespace kest {

// Copies every file and folder below `source` into `destination` (made when missing, one
// level), replacing files of the same name (a read-only one too) and leaving other files in
// place. Each copy keeps the source's modification time and read-only state. A link to a file
// is copied as that file; a link to a folder is not entered (it could lead back up the tree).
// The job's checkpoint is passed between files and between chunks of a large file.
//
// True only when everything was copied completely: false for an empty or missing source, a
// destination that cannot be made, and any file that could not be copied whole (a card that
// fills up). A file cut short is removed, so that no partial file passes for a copied one;
// the copy goes on with the other files.
bool CopyFolderTree(const std::string& source, const std::string& destination, JobControl& job);

// The pieces of CopyFolderTree for a caller that decides itself where each copy goes
// (whole_copy.h). Both keep modification times and read-only states as CopyFolderTree does,
// and on failure put the errno that made them fail (ENOSPC for a full card) into `*error`.
//
// Copies the file `name` of the open folder `source_folder` (a link: the file it points to)
// into the open folder `dest_folder` as the new file `dest_name`, which must not exist yet. A
// copy that failed is removed.
bool CopyFileInto(int source_folder, const char* name, int dest_folder, const char* dest_name,
                  JobControl& job, int* error);
// Copies the tree below the open folder `source_fd` into the open folder `dest_fd`.
bool CopyTreeInto(int source_fd, int dest_fd, JobControl& job, int* error);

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
// As MeasureFolderTree, added to the process-wide total, which it returns. The caller sets the
// total to 0 first; one measurement at a time. (The engines measure with MeasureFolderTree.)
uint64_t GetFolderSize(const std::string& folder);
void SetFolderSizeTotal(uint64_t value);
uint64_t FolderSizeTotal();

// Deletes everything below `folder` and then the folder itself; true when the folder is gone
// at the end. Read-only files are not deleted (as on the card's FAT file system, where a
// plain delete refuses them), and they keep their folders alive. A link is removed, never
// followed. Empty `folder`: false.
bool DeleteFolderTree(const std::string& folder);

// Creates every missing folder of `path`. No result: a later open tells.
void CreateFolderPath(const std::string& path);

}  // namespace kest
