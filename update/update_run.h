#pragma once
// The update run: installs, row after row in grid order, the version chosen in every ticked
// row: asks for the package's address, downloads it, unpacks it into the staging folder,
// checks it and copies it onto the card; system programs also get the card's language files,
// the menu configuration, the scanner's custom files and the update log.
//
// Per row the front end sees RowStatusChanged(row, Downloading), then Installing (a car kind
// once per attempt and once after them), then the outcome, then RowsDone(rows before this one)
// - except after a failed download, which ends the row with Download failed (or aborted) and
// no RowsDone. Unticked rows report nothing but count as done.
//
// A car kind is tried up to five times (download, unpack, room check, copy, check); a failed
// download ends the row at once, and so does a refusal that another download cannot change (a
// final Error: a package refused as unsafe or as too large for the temporary folder, a card
// that refuses writes). A card mounted read-only fails its rows without a download. Every
// failed row is followed by RowFailureReason with why, in words for the user (the last
// attempt's reason), and the closing message carries the reasons of the run. A system program
// whose server lists a custom file that it does not deliver is installed without it, and the
// file is named by RowWarning.
//
// Before copying, the card must have the room the staged files take on it (every file and
// folder in whole allocation units of the card, MeasureCardRoom) plus kInstallMarginBytes
// free; otherwise the run pauses its own job, reports CardFull and waits until the front end
// resumes or stops the job. A system program's room also counts the card's own files that
// its program folders, made anew, take over (MeasureCardRoomKept).
//
// Nothing on the card is lost or reported as done when it is not: every row goes onto the
// card as one whole (install/whole_copy.h) or not at all; a car kind's version is checked
// whole in the staging folder before the card sees any of it, and its data file is the last
// name to arrive; a system program's folders are swapped whole, so that the card holds the
// old programs or the new ones, never a mix; a system program whose menu configuration fails,
// or for which the card has too little room, fails with the card's copy untouched (its reason
// says why). Before anything of a row is written the staged tree's names are checked as the
// card will see them (catalogue/card_path.h, FitNamesToCard): a package whose names collide
// there, or that the card cannot hold, is refused at once (a final reason naming both
// entries), with no second download. Every copied file is read back from the card and
// compared before the copy counts (RunInputs::readBack): a card that stores other bytes fails
// the attempt with the file named, and a car kind is tried again. The run holds the card's
// locks (card/card_lock.h) from start to end: a second run on the same card is refused at
// once (ShowClosingMessage(kCardInUse), and nothing else but the end reports), and so is a
// run on a card that cannot be locked (kCardNotLocked, with the reason). While it waits for
// room it lets the card's write lock go, so that a version deletion can make the room, and it
// takes it back (waiting for a deletion still under way) before it copies. It first finishes
// or removes what a killed run left on the card, and lets the card go before it reports its
// end. A card that goes away ends its row as failed with the reason "cardremoved", and the run
// stops trying the other rows (ShowClosingMessage(kCardRemoved)). A card unmounted lazily
// under a copy takes the copy through the run's descriptor of its root: the row counts as
// installed when the version is there, and the other rows are not tried.
//
// Each run stages in a folder of its own in the user's temporary folder (staging_folder.h)
// and removes it at its end.
//
// The run works in three stages at once (package_prefetch.h): while a row is copied onto the
// card, the next ticked row that needs a package unpacks it into a staged tree of its own and
// the one after it downloads its package (once the next row's has arrived: one transfer at a
// time); the temporary folder never holds more than two
// packages and two staged trees. The reports do not change: a row still reports Downloading
// when the run reaches it (and the bytes, the rest of them as they arrive), an unpacking that
// failed ahead fails the row's first attempt when the run reaches it, and a row downloads its
// package again as before when the one fetched ahead did not arrive whole. A package that has
// no room in the temporary folder beside the tree of the row before it is unpacked by its row
// once that tree has gone, and a row that runs out of room while unpacking with rows under way
// ahead of it ends them and unpacks again: the temporary folder's room is what it would be
// without them.
//
// Stopping (JobControl::Stop on the run's job): looked at before every row and before every
// further attempt; a stop that arrives while the run waits for room, or just before it pauses
// for room, ends that row as aborted without copying. A copy onto the card that has begun is
// finished. Ticked rows that a stop leaves untried make the closing message "pleaseretry".

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "card/card_lock.h"
#include "card/card_presence.h"
#include "catalogue/card_layout.h"
#include "update/grid_rows.h"
#include "update/package_prefetch.h"
#include "install/unpack_output.h"
#include "report/work_reporter.h"
#include "platform/run_folder.h"
#include "platform/unique_fd.h"
#include "server/http_get.h"
#include "server/login_session.h"
#include "server/package_cache.h"
#include "server/server_access.h"

namespace kest {

class CKestCar;
class CKestProItem;
class CKestProduct;

inline constexpr int kCarKindAttempts = 5;

// "N are needed on the SD card, M are free.": the room message of a pause for room (with
// `needed_bytes` the pending room plus kInstallMarginBytes) and of a system program that does
// not fit, in the interface language.
std::string CardRoomText(uint64_t needed_bytes, uint64_t free_bytes);

// Everything the run uses, taken by the front end when it starts the run.
struct RunInputs {
  JobControl& control;       // the run's own: pause, resume and stop
  JobSession session;        // serial and region sent; packageLanguage makes a version
                             // installed (TakeJobSession after setting packageLanguage)
  std::string cardFolder;    // the card (CardFolder())
  ServerAccess server;       // where its requests go
  int32_t productInfoID = 0;  // sent with the menu configuration (lastProductInfoID)
  std::string languageCode;  // the front end's data language code ("EN"); sys/lang.dat gets
                             // it in upper case, the menu configuration request in lower case
  // The unpacking's status lines (none: dropped).
  UnpackOutput* unpackOutput = nullptr;
  // Downloads and unpacks the next packages while the current one is copied (off: one
  // after the other).
  bool prefetch = true;
  // Reads every file copied onto the card back from it before the copy counts (off: the
  // card is trusted to store what it was given).
  bool readBack = true;
  // Packages through the user's package cache (none: always from the server); a row whose
  // package came from it says so (RunReporter::TransferFromCache).
  PackageCache* cache = nullptr;
};

class UpdateRun final {
 public:
  // The catalogue and the rows belong to the front end, which keeps both unchanged while the
  // run lasts; the run writes only the versions' installedMark.
  UpdateRun(CKestProduct& catalogue, GridRows& rows, RunReporter& reporter, RunInputs inputs);

  // Runs the whole update on the calling thread (the front end's worker). Reads nothing of the
  // process's state but the temporary folder: the card, the server, the session's values and
  // the product item id come with its inputs.
  //
  // A card folder of two characters or fewer (none chosen) does nothing: the run shows
  // "SD path not set", reports RowsDone(total, total), WorkerEnded and WorkFinished. A card
  // that another run holds is refused the same way, with kCardInUse.
  void Run();

  // For the front end, readable from any thread while the run lasts.
  int CurrentRow() const { return current_row_.load(); }
  uint64_t PendingInstallSize() const { return pending_bytes_.load(); }
  bool AnyRowFailed() const { return failed_.load(); }
  // After Run: every ticked row is on the card. False when a row failed, when a stop left a
  // ticked row untried, when the card was refused or went away.
  bool EveryChosenRowInstalled() const {
    return !failed_.load() && !untried_.load() && !refused_.load() && !card_gone_.load();
  }
  // After Run: another job held the card or it could not be locked, and this run did nothing.
  bool CardRefused() const { return refused_.load(); }
  // After Run: the card went away during the run.
  bool CardRemoved() const { return card_gone_.load(); }

 private:
  enum class Attempt { kInstalled, kFailed, kCardGone };

  // A failed attempt, and why (row_error_): the reason shown when the row ends failed. Every
  // step of an attempt that can fail gives its reason as an Error; a final one ends the row's
  // attempts at once.
  Attempt Fail(Error why);
  // Reports row_error_ as the row's reason (and keeps it for the closing message).
  void ReportReason(int row);
  void EndDownloadFailed(int row, Status fetched, const std::string& archive);
  // A card mounted read-only: a final error.
  Status CardWritable() const;
  // The card's root through the run's descriptor of it, which still reaches a card that was
  // unmounted lazily.
  std::string ThroughDescriptor() const;
  // The card's allocation unit (1 when it cannot tell).
  uint64_t CardUnit() const;
  // The room a system program's staged tree takes on the card, with the card's files that
  // its program folders (the staged `programs`, replaced whole) keep.
  uint64_t ItemRoom(const std::vector<std::string>& programs) const;
  // Lets the card's locks and its root go.
  void ReleaseCard();

  // A row's start: Downloading, then its end when the card is gone, the version is there
  // (`installed`) or the card takes nothing. False when the row has ended.
  bool BeginRow(int row, const std::function<bool()>& installed, int done,
                const std::string& archive);
  // Whether the card held car kind `row`'s version before the run fetched anything for it:
  // the card is looked at once per row, by the first of the rows ahead and the row itself to
  // ask. Its versions change only by this run, or by a deletion while the run waits for room,
  // after which the answers are forgotten.
  bool VersionOnCardBefore(int row, const CKestCar& car, const std::string& label);
  // The row's package fetched (`unpacked` as Fetch gives it), the rows ahead kept at work and
  // the row Installing; false when the download failed and the row has ended.
  bool FetchRow(int row, const std::string& archive, const PackagePrefetch::Download& download,
                std::optional<Status>& unpacked);
  void HandleRow(int row, const GridRow& cells, int done);
  void RunCarRow(int row, CKestCar& car, const std::string& label, int done);
  Attempt InstallCarAttempt(int row, CKestCar& car, const std::string& label,
                            const std::string& archive, const std::optional<Status>& ahead);
  void RunItemRow(int row, CKestProItem& item, const std::string& label, int done);
  // The rest of a system program's row once its package is unpacked, with `label` marked
  // installed (a label the server does not offer takes no mark: the row fails); RunItemRow
  // takes the mark back when this fails.
  Attempt CompleteItem(CKestProItem& item, const std::string& label);
  CKestCar* FindCar(const GridRow& cells);
  CKestProItem* FindItem(const GridRow& cells);
  bool IsChosen(const GridRow& cells);
  void NoteUntriedRows(int from);
  bool CardThere() const;
  std::string NewArchive() const;
  // The staged folder of `row`: the one its row ahead unpacks into, else one that no row ahead
  // will use before this row has ended.
  void ChooseStagingFolder(int row);
  // Keeps the rows ahead of `row` at work: the next ticked rows that will download a package,
  // one while `row` holds its package, else two (fewer are cancelled from the last).
  void KeepRowsAhead(int row, bool holds_package);
  // Cancels the last rows ahead until `most` are left.
  void TrimRowsAhead(size_t most);
  // How a row ahead unpacks its package into `folder`.
  PackagePrefetch::Unpack UnpackAhead(const std::string& folder) const;
  // `row`'s package: unpacked ahead into staging_ (`unpacked` then holds the outcome), or in
  // `archive`: the one fetched ahead when it arrived whole, else downloaded now.
  Status Fetch(int row, const std::string& archive, const TransferObserver& observer,
               const PackagePrefetch::Download& download, std::optional<Status>& unpacked);
  Status FetchPackage(int row, const std::string& archive, const TransferObserver& observer,
                      const PackagePrefetch::Download& download,
                      std::optional<Status>& unpacked);
  // The download of `label`'s package of a car kind or a product item for `row`, as the run
  // and its prefetch start it.
  template <class Record>
  PackagePrefetch::Download DownloadOf(Record& record, const std::string& label, int row);
  // `archive` unpacked into staging_, unless a row ahead did it (`ahead`); the package is
  // removed either way.
  Status Unpack(int row, const std::string& archive, const std::optional<Status>& ahead);
  void SetStatus(int row, RowStatus status);
  // What tells the front end of the bytes of `row`'s package as they arrive.
  TransferObserver Observer(int row);
  void EndRow(int row, RowStatus outcome, int done, const std::string& archive);
  void EndRowCardGone(int row, int done, const std::string& archive);
  // After the wait for room: the write lock again, once a deletion has let it go (or a stop).
  // An error when it cannot be taken at all.
  Status TakeBackWriteLock();
  void EndRun(ClosingMessage closing);

  CKestProduct& catalogue_;
  GridRows& rows_;
  RunReporter& reporter_;
  RunInputs inputs_;
  JobControl& job_;
  CardContext card_;
  UnpackOutput& unpack_output_;
  // The rows whose package the cache gave, marked by the downloads (also ahead, on the
  // prefetch's threads) and taken by the run when it reaches the row.
  struct CachedRows {
    std::mutex mutex;
    std::set<int> rows;
    std::set<int> fetched;  // the rows whose package was asked for
  } cached_rows_;
  int total_ = 0;
  std::optional<CardIdentity> card_identity_;  // the card as it was when the run began
  UniqueFd card_root_;  // its root, opened then: copies never land where a card used to be
  platform::RunFolder run_folder_;
  // After run_folder_: their files go before the folder does. The next row first.
  std::deque<std::unique_ptr<PackagePrefetch>> ahead_;
  std::string staging_;  // the row's staging folder in run_folder_, ending in "/"
  std::string stagings_[2];  // the two there are
  std::optional<Error> row_error_;         // why the row's last attempt failed
  std::vector<std::string> row_warnings_;  // what to tell of the row once it has ended
  std::vector<std::string> reasons_;       // of the failed rows, for the closing message
  std::map<int, bool> on_card_before_;     // VersionOnCardBefore's answers, by row

  std::atomic<int> current_row_{0};
  std::atomic<uint64_t> pending_bytes_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> untried_{false};
  std::atomic<bool> refused_{false};
  std::atomic<bool> card_gone_{false};
  std::atomic<bool> card_left_{false};  // unmounted lazily, after a copy that reached it
  std::optional<CardLock> job_lock_;    // the card's locks while the run has them
  std::optional<CardLock> write_lock_;
};

}  // namespace kest
