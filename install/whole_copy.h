#pragma once
// Copying a staged tree onto the card as one whole: afterwards the card holds either all of
// it or, whatever went wrong, exactly what it held before.
//
// 1. Plan: which of the tree's files and folders the card lacks and which it already holds.
// 2. Journal: the plan goes onto the card as ".kest-<id>.journal" before anything else.
// 3. Copy: every file goes into its own folder on the card under a temporary name
//    ".kest-<id>-<n>"; a folder the card lacks is made under such a name, with its content
//    under the content's own names inside it (nothing below a dot-named folder is seen). A
//    folder named whole (WholeCopyOptions::whole_folders) that the card holds is made anew
//    beside it under such a name: the staged folder's content, and whatever else the card's
//    folder holds, copied over from it.
//    What was copied then reaches the card's disk: every file and folder is flushed where
//    the card's file system passes a flush of its own to the device (a FUSE mount such as
//    exfat-fuse, where a sync of the whole file system reaches nothing), else each one when
//    they are few, or the whole file system at once.
//    Then every copied file is read back from the card, its cached pages dropped first, and
//    its hash compared with the one taken of the bytes as they were copied: a card that
//    stores other bytes than it was given (a fake or failing card) fails the copy here.
//    A failure in this step (a full card, a card that goes away, a file that reads back
//    otherwise) removes the temporary names again.
// 4. Commit: the marker ".kest-<id>.commit" goes onto the card, then every temporary name is
//    renamed to its own (over the file it replaces: the card's old file stays until the new
//    one is whole), the file named `last` after all the others; a folder made anew swaps
//    places with the card's by two renames, the old one moved aside under ".kest-<id>-<n>.old"
//    and then removed, so that the card holds the old folder whole or the new one, never a
//    mix of both. The renames are flushed, journal and marker go. A copy that reports kDone
//    is on the card, not only in the system's cache: a card pulled out right after it keeps
//    it.
//
// A job killed during step 3 leaves temporary names that the journal lists; one killed during
// step 4 leaves renames to do (or an old folder moved aside to remove). FinishInterruptedCopies,
// run by the next job on the card (it holds the card's lock), removes the first and finishes
// the second. The local version scan skips names beginning with ".", so neither is ever taken
// for a version.
//
// Every path is opened below an open descriptor of the card's root folder, never following a
// link: a job that opened the card's root when it began never sends a file into the folder a
// card was mounted on when that card is unmounted under it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/job_control.h"

namespace kest {

enum class WholeCopyResult {
  kDone,    // everything is on the card under its own name
  kNoRoom,  // the card filled up (ENOSPC, EDQUOT): the card is as it was
  kFailed,  // any other failure (`error` tells): the card is as it was, or, when the failure
            // came during the renames (a card gone), its next job finishes them
  kNotAsWritten,  // a copied file read back from the card with other bytes (`file`): the card
                  // is as it was
};

struct WholeCopyOutcome {
  WholeCopyResult result = WholeCopyResult::kFailed;
  int error = 0;     // the errno behind kNoRoom and kFailed (EIO for kNotAsWritten)
  std::string file;  // kNotAsWritten: the file, as the card's path names it ("CarDB/BMW/...")
};

// What a copy may do with its source. A staged tree that nothing else needs may be moved onto
// the card with one rename where the card is on the same file system as the staging folder (a
// card folder on the computer's disk): no second copy of every file, and no deletion of the
// staged one. Elsewhere, and for a tree that holds anything but files and folders, it is
// copied.
enum class StagedSource { kKeep, kMayMove };

// What a copy does beyond copying.
struct WholeCopyOptions {
  // The file (ignoring letter case) that is renamed into place after all others.
  std::string_view last;
  StagedSource staged = StagedSource::kKeep;
  // Folders of the tree, relative to the copied folder ("sys/system"), that replace their
  // counterparts on the card whole (step 3) instead of file by file.
  std::vector<std::string> whole_folders;
  // Read every copied file back from the card before the commit (step 3).
  bool read_back = true;
};

class WholeCopy final {
 public:
  // Copies below `destination` of the card whose root is the open folder `card_fd` (or the
  // folder at `card`): a path relative to the card's root as the card spells it ("" for the
  // root itself, "CarDB"); missing folders of it are made.
  WholeCopy(int card_fd, std::string destination);
  WholeCopy(const std::string& card, std::string destination);
  ~WholeCopy();  // rolls back a copy that was not committed
  WholeCopy(const WholeCopy&) = delete;
  WholeCopy& operator=(const WholeCopy&) = delete;

  // Steps 1 to 3 for the content of the folder `source`. The job's checkpoint is passed
  // between files and between chunks of a file.
  WholeCopyOutcome Copy(const std::string& source, JobControl& job,
                        const WholeCopyOptions& options = {});
  // Step 4, after a Copy that succeeded.
  WholeCopyOutcome Commit();
  // The first part of step 4 alone: from here on the copy counts as made, and a job that
  // ends before Commit ends leaves it to the card's next job to finish. True when the marker
  // is on the card.
  bool MarkCommitted();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Copy and Commit in one: what the update run does for each package.
WholeCopyOutcome CopyTreeWhole(const std::string& source, int card_fd,
                               const std::string& destination, JobControl& job,
                               const WholeCopyOptions& options = {});
WholeCopyOutcome CopyTreeWhole(const std::string& source, const std::string& card,
                               const std::string& destination, JobControl& job,
                               const WholeCopyOptions& options = {});

// Finishes what the copies of earlier jobs on the card at `card` left behind: a committed copy
// has its renames done and the folders it moved aside removed, an uncommitted one has its
// temporary names removed. A job that writes onto a card calls this first, while it holds the
// card's lock (card/card_lock.h).
void FinishInterruptedCopies(const std::string& card);

}  // namespace kest
