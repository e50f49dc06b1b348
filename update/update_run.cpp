#include "update/update_run.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "catalogue/card_layout.h"
#include "catalogue/card_path.h"
#include "catalogue/kest_product.h"
#include "card/card_folder.h"
#include "card/card_lock.h"
#include "card/item_path.h"
#include "install/folder_tree.h"
#include "install/package_install.h"
#include "install/unpack_room.h"
#include "install/whole_copy.h"
#include "platform/debug_trace.h"
#include "platform/folder_walk.h"
#include "platform/free_space.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "settings/language_table.h"
#include "server/package_languages.h"
#include "update/run_requests.h"
#include "update/staged_file.h"
#include "update/staging_folder.h"
#include "update/update_log.h"

namespace kest {
namespace {

bool MatchesRow(const std::string& name, const std::string& path,
                const std::vector<std::string>& texts, const GridRow& cells) {
  if (!EqualsIgnoreCase(name, cells.name) || !EqualsIgnoreCase(path, cells.path)) return false;
  for (const std::string& text : texts) {
    if (EqualsIgnoreCase(text, cells.versionText)) return true;
  }
  return false;
}

// The staged folder `name` ("CarDB", "sys") however the package spells it; the spelling asked
// for when the package brought none.
std::string StagedFolder(const std::string& staging, const std::string& name) {
  std::optional<std::string> spelled = FindEntryIgnoringCase(staging, name, EntryKind::kFolder);
  return JoinPath(staging, spelled.value_or(name));
}

// The name of the card's folder `name` below its root, however the card spells it.
std::string CardSubfolderName(const std::string& root, const std::string& name) {
  return FindEntryIgnoringCase(root, name, EntryKind::kFolder).value_or(name);
}

// The staging folder without its trailing "/", for the routines that name a folder.
std::string Bare(const std::string& folder) {
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1)
                                                   : folder;
}

// The folders of the staged `sys` folder as the package brought them ("sys/system"): each
// replaces its counterpart on the card whole.
std::vector<std::string> ProgramFolders(const std::string& sys) {
  std::vector<std::string> folders;
  UniqueFd fd = OpenFolderPath(sys, false);
  std::vector<FolderEntry> listing;
  if (!IsRealFolder(sys) || !fd.valid() || !ListFolder(fd.get(), listing)) return folders;
  const std::string name = sys.substr(sys.rfind('/') + 1);
  for (const FolderEntry& entry : listing) {
    if (entry.IsFolder()) folders.push_back(name + "/" + entry.name);
  }
  return folders;
}

// Why unpacking failed, in words for the user: a package refused (unsafe, too large for the
// temporary folder) or one that could not be unpacked (damaged), the details after.
Error PackageError(const Error& error) {
  Error why = error;
  why.message = FillIn(GetLangString(error.is_final ? "packagerefused" : "packagebroken"),
                       {error.message});
  return why;
}

// Why a copy onto the card failed. A card that refuses writes refuses the next attempt too;
// one that read back other bytes than it was given may store the next copy right.
Error CardWriteError(const WholeCopyOutcome& outcome) {
  const int error = outcome.error;
  if (outcome.result == WholeCopyResult::kNoRoom) {
    return Error{error, GetLangString("cardfilled")};
  }
  if (outcome.result == WholeCopyResult::kNotAsWritten) {
    return Error{error, FillIn(GetLangString("cardnotaswritten"), {PrintablePath(outcome.file)})};
  }
  if (error == EROFS) return Final(Error{error, GetLangString("cardreadonly")});
  const std::string detail = std::strerror(error != 0 ? error : EIO);
  if (error == EACCES || error == EPERM) {
    return Final(Error{error, FillIn(GetLangString("cardnopermission"), {detail})});
  }
  return Error{error, FillIn(GetLangString("cardwritefailed"), {detail})};
}

}  // namespace

std::string CardRoomText(uint64_t needed_bytes, uint64_t free_bytes) {
  return FillIn(GetLangString("roomneeded"), {HumanSize(needed_bytes), HumanSize(free_bytes)});
}

UpdateRun::UpdateRun(CKestProduct& catalogue, GridRows& rows, RunReporter& reporter,
                     RunInputs inputs)
    : catalogue_(catalogue),
      rows_(rows),
      reporter_(reporter),
      inputs_(std::move(inputs)),
      job_(inputs_.control),
      card_{inputs_.cardFolder, inputs_.session.packageLanguage},
      unpack_output_(inputs_.unpackOutput ? *inputs_.unpackOutput : DiscardUnpackOutput()) {}

void UpdateRun::Run() {
  total_ = static_cast<int>(catalogue_.cars.size() + catalogue_.proItems.size());

  if (card_.folder.size() <= 2) {
    // Nothing to install into. The front end is busy since it started the run: tell the user
    // why nothing happened, and release it as the end of a run does.
    EndRun(ClosingMessage::kCardFolderNotSet);
    return;
  }
  // Held until the run ends (the write lock but while the run waits for room). Refused at
  // once, before anything is fetched or touched, when another run or a deletion has the card,
  // or when the card cannot be locked: a run never goes on unguarded.
  job_lock_.emplace(card_.folder, CardLockKind::kJob);
  if (job_lock_->held()) write_lock_.emplace(card_.folder, CardLockKind::kWrite);
  if (!job_lock_->held() || !write_lock_->held()) {
    const CardLock& refusal = job_lock_->held() ? *write_lock_ : *job_lock_;
    const bool busy = refusal.busy();
    if (!busy) reasons_.push_back(refusal.problem());
    ReleaseCard();
    refused_.store(true);
    EndRun(busy ? ClosingMessage::kCardInUse : ClosingMessage::kCardNotLocked);
    return;
  }

  Report(job_, [&] { reporter_.WorkStarted(); });
  card_root_ = OpenFolderPath(card_.folder, false);
  card_identity_ = IdentifyCard(card_.folder);  // none: the first ticked row finds no card
  if (card_identity_) FinishInterruptedCopies(card_.folder);
  if (Expected<platform::RunFolder> folder = platform::RunFolder::Make(kRunFolderPrefix)) {
    run_folder_ = std::move(folder).value();
    stagings_[0] = staging_ = StagingFolderIn(run_folder_.path());
    stagings_[1] = SecondStagingFolderIn(run_folder_.path());
  } else {
    // Every row then fails its download: there is nowhere to put a package.
    KEST_TRACE("UpdateRun: %s\r\n", folder.error().message.c_str());
  }
  Report(job_, [&] { reporter_.Progress(0); });

  int done = 0;
  for (int row = 1; row <= total_; ++row) {
    if (job_.StopRequested() || card_gone_ || card_left_) {
      NoteUntriedRows(row);
      break;
    }
    current_row_.store(row);
    job_.WaitWhilePaused();
    if (std::optional<GridRow> cells = rows_.ReadRow(row)) HandleRow(row, *cells, done);
    done = row;
  }

  TrimRowsAhead(0);  // a stop or a card gone left them unused
  run_folder_.Remove();
  // The card is free before the end is reported: a deletion started at the closing message
  // finds it so.
  ReleaseCard();
  const bool removed = card_gone_ || (card_left_ && untried_);
  EndRun(removed                   ? ClosingMessage::kCardRemoved
         : failed_ || untried_     ? ClosingMessage::kPleaseRetry
                                   : ClosingMessage::kCompleted);
}

void UpdateRun::ReleaseCard() {
  write_lock_.reset();
  job_lock_.reset();
  card_root_.Reset();
}

void UpdateRun::EndRun(ClosingMessage closing) {
  Report(job_, [&] { reporter_.ShowClosingMessage(closing, reasons_); });
  Report(job_, [&] { reporter_.RowsDone(total_, total_); });
  Report(job_, [&] { reporter_.WorkerEnded(); });
  Report(job_, [&] { reporter_.WorkFinished(); });
}

bool UpdateRun::IsChosen(const GridRow& cells) {
  return cells.hasCheckBox && cells.ticked && (FindCar(cells) || FindItem(cells));
}

void UpdateRun::NoteUntriedRows(int from) {
  for (int row = from; row <= total_ && !untried_; ++row) {
    if (std::optional<GridRow> cells = rows_.ReadRow(row); cells && IsChosen(*cells)) {
      untried_.store(true);
    }
  }
}

bool UpdateRun::CardThere() const {
  return card_identity_ && CardStillThere(card_.folder, *card_identity_);
}

std::string UpdateRun::NewArchive() const {
  if (run_folder_.path().empty()) return {};
  return platform::CreateUniqueTempFile(run_folder_.path(), "subcar");
}

void UpdateRun::ChooseStagingFolder(int row) {
  // A row ahead for a row that ended before it needed its package is of no use.
  while (!ahead_.empty() && ahead_.front()->row() < row) {
    ahead_.front()->Cancel();
    ahead_.pop_front();
    if (!ahead_.empty()) ahead_.front()->AllowUnpack();  // the trees before it have gone
  }
  if (staging_.empty() || ahead_.empty()) return;
  const std::string& next = ahead_.front()->folder();
  if (ahead_.front()->row() == row) {
    staging_ = next;
  } else {
    // The row ahead unpacks into its own; the one after it, into this one, only once this row
    // has ended.
    staging_ = next == stagings_[0] ? stagings_[1] : stagings_[0];
  }
}

void UpdateRun::KeepRowsAhead(int row, bool holds_package) {
  const size_t most = holds_package ? 1 : 2;
  TrimRowsAhead(most);
  if (!inputs_.prefetch || run_folder_.path().empty()) return;
  int next = ahead_.empty() ? row : ahead_.back()->row();
  while (ahead_.size() < most && ++next <= total_) {
    std::optional<GridRow> cells = rows_.ReadRow(next);
    if (!cells || !cells->hasCheckBox || !cells->ticked) continue;
    const std::string label = ChosenVersionLabel(cells->versionText);
    PackagePrefetch::Download download;
    if (CKestCar* car = FindCar(*cells)) {
      if (VersionOnCardBefore(next, *car, label)) continue;  // it will need no package
      download = DownloadOf(*car, label, next);
    } else if (CKestProItem* item = FindItem(*cells)) {
      if (item->IsVersionInstalled(label)) continue;
      download = DownloadOf(*item, label, next);
    } else {
      continue;
    }
    const std::string file = NewArchive();
    if (file.empty()) return;
    // Each row's tree in the other folder than the row before it. The next row unpacks at
    // once (the current row has the other folder); the one after it once the current row's
    // tree has gone, when it becomes the next.
    const std::string& before = ahead_.empty() ? staging_ : ahead_.back()->folder();
    const std::string& folder = before == stagings_[0] ? stagings_[1] : stagings_[0];
    const bool may_unpack = ahead_.empty();
    std::shared_ptr<PackagePrefetch::DownloadEnd> after =
        ahead_.empty() ? nullptr : ahead_.back()->download_end();
    ahead_.push_back(std::make_unique<PackagePrefetch>(job_));
    ahead_.back()->Start(next, file, std::move(download), {folder, UnpackAhead(folder)},
                         may_unpack, std::move(after));
  }
}

void UpdateRun::TrimRowsAhead(size_t most) {
  while (ahead_.size() > most) {
    ahead_.back()->Cancel();
    ahead_.pop_back();
  }
}

PackagePrefetch::Unpack UpdateRun::UnpackAhead(const std::string& folder) const {
  return [folder, scratch = run_folder_.path()](const std::string& file, JobControl& job,
                                                UnpackOutput& output) -> std::optional<Status> {
    // Ended by a stop: the run will not reach the row.
    Status unpacked = Install7Z(file, folder, job, output, scratch, UnpackAtStop::kEnd);
    if (!unpacked && IsOutOfRoom(unpacked.error().code)) {
      // No room beside the tree of the row before: the row unpacks it once that has gone,
      // under the temporary folder's rules as ever.
      DeleteStagedTree(folder);
      return std::nullopt;
    }
    return unpacked;
  };
}

template <class Record>
PackagePrefetch::Download UpdateRun::DownloadOf(Record& record, const std::string& label,
                                                int row) {
  return [this, &record, label, row, region = inputs_.session.region](
             const std::string& file, JobControl* job, const TransferObserver* heard) {
    CacheUse cache{inputs_.cache};
    {
      // A row's package asked for again (another attempt) is asked of the server again.
      std::lock_guard lock(cached_rows_.mutex);
      cache.ask_again = !cached_rows_.fetched.insert(row).second;
    }
    Status fetched =
        record.DownloadVersion(label, file, region, inputs_.server, job, heard, &cache);
    std::lock_guard lock(cached_rows_.mutex);
    if (fetched && cache.from_cache) {
      cached_rows_.rows.insert(row);
    } else {
      cached_rows_.rows.erase(row);
    }
    return fetched;
  };
}

Status UpdateRun::Fetch(int row, const std::string& archive, const TransferObserver& observer,
                        const PackagePrefetch::Download& download,
                        std::optional<Status>& unpacked) {
  Status fetched = FetchPackage(row, archive, observer, download, unpacked);
  bool from_cache = false;
  {
    std::lock_guard lock(cached_rows_.mutex);
    from_cache = cached_rows_.rows.erase(row) > 0;
  }
  // Beside the bytes, and like them no checkpoint.
  if (fetched && from_cache) reporter_.TransferFromCache(row);
  return fetched;
}

Status UpdateRun::FetchPackage(int row, const std::string& archive,
                               const TransferObserver& observer,
                               const PackagePrefetch::Download& download,
                               std::optional<Status>& unpacked) {
  unpacked.reset();
  if (!ahead_.empty() && ahead_.front()->row() <= row) {
    const std::unique_ptr<PackagePrefetch> ahead = std::move(ahead_.front());
    ahead_.pop_front();
    // The row after it unpacks into the folder of the row before this one, which has ended.
    if (!ahead_.empty()) ahead_.front()->AllowUnpack();
    Expected<PackagePrefetch::Fetched> fetched = ahead->Take(row, observer);
    if (fetched) {
      if (!fetched->lines.empty()) unpack_output_.Line(fetched->lines);
      if (fetched->unpacked) {
        unpacked = std::move(fetched->unpacked);
        return Ok();
      }
      // Onto the row's name, never over a file there: replacing a file by a rename makes ext4
      // (auto_da_alloc) write the renamed package out to the disk at once, only for the run
      // to delete it after unpacking.
      if (!archive.empty()) ::unlink(archive.c_str());
      if (!archive.empty() && ::rename(fetched->file.c_str(), archive.c_str()) == 0) return Ok();
      ::unlink(fetched->file.c_str());
    } else if (fetched.error().is_final) {
      return fetched.error();  // asking again would get the same answer
    }
  }
  if (archive.empty()) return Error{0, GetLangString("notempfolder")};
  TrimRowsAhead(1);  // with this row's package, one more at most
  return download(archive, &job_, &observer);
}

Status UpdateRun::Unpack(int row, const std::string& archive,
                         const std::optional<Status>& ahead) {
  Status unpacked = ahead ? *ahead : Ok();
  if (!ahead) {
    unpacked = Install7Z(archive, staging_, job_, unpack_output_, run_folder_.path());
    if (!unpacked && IsOutOfRoom(unpacked.error().code) && !ahead_.empty()) {
      // The rows ahead took the room: without them the temporary folder is as it would be
      // without unpacking ahead, and the package is measured against that.
      TrimRowsAhead(0);
      DeleteStagedTree(staging_);
      unpacked = Install7Z(archive, staging_, job_, unpack_output_, run_folder_.path());
    }
  }
  // Unpacked, the package is no longer needed (a next attempt downloads it again): gone now,
  // its pages are never written out by the syncs of the copy that follows.
  ::unlink(archive.c_str());
  KeepRowsAhead(row, false);
  return unpacked;
}

void UpdateRun::HandleRow(int row, const GridRow& cells, int done) {
  if (!cells.hasCheckBox || !cells.ticked) return;
  ChooseStagingFolder(row);
  std::string label = ChosenVersionLabel(cells.versionText);
  if (CKestCar* car = FindCar(cells)) {
    RunCarRow(row, *car, label, done);
  } else if (CKestProItem* item = FindItem(cells)) {
    RunItemRow(row, *item, label, done);
  }
  // A row that matches no record (the grid and the catalogue disagree) is skipped.
}

CKestCar* UpdateRun::FindCar(const GridRow& cells) {
  std::vector<std::string> texts;
  for (CKestCar& car : catalogue_.cars) {
    car.ListVersionTexts(texts);
    if (MatchesRow(car.carKindName, car.path, texts, cells)) return &car;
  }
  return nullptr;
}

CKestProItem* UpdateRun::FindItem(const GridRow& cells) {
  std::vector<std::string> texts;
  for (CKestProItem& item : catalogue_.proItems) {
    item.ListVersionTexts(texts);
    if (MatchesRow(item.name, item.pathText, texts, cells)) return &item;
  }
  return nullptr;
}

void UpdateRun::SetStatus(int row, RowStatus status) {
  if (IsFailure(status)) failed_.store(true);
  Report(job_, [&] { reporter_.RowStatusChanged(row, status); });
}

TransferObserver UpdateRun::Observer(int row) {
  return [this, row](uint64_t received, uint64_t total) {
    reporter_.TransferProgress(row, received, total);
  };
}

UpdateRun::Attempt UpdateRun::Fail(Error why) {
  row_error_ = std::move(why);
  return Attempt::kFailed;
}

void UpdateRun::ReportReason(int row) {
  if (!row_error_) return;
  const std::string reason = row_error_->message;
  row_error_.reset();
  if (reason.empty()) return;
  Report(job_, [&] { reporter_.RowFailureReason(row, reason); });
  if (std::find(reasons_.begin(), reasons_.end(), reason) == reasons_.end()) {
    reasons_.push_back(reason);
  }
}

void UpdateRun::EndDownloadFailed(int row, Status fetched, const std::string& archive) {
  if (!archive.empty()) ::unlink(archive.c_str());
  if (job_.StopRequested()) {
    SetStatus(row, RowStatus::kDownloadAborted);
    return;
  }
  SetStatus(row, RowStatus::kDownloadFailed);
  row_error_ = fetched.error();
  ReportReason(row);
}

void UpdateRun::EndRow(int row, RowStatus outcome, int done, const std::string& archive) {
  SetStatus(row, outcome);
  if (outcome == RowStatus::kInstallFailed) {
    ReportReason(row);
  } else {
    row_error_.reset();  // a stop, not the reason, ended the row
  }
  for (const std::string& warning : row_warnings_) {
    Report(job_, [&] { reporter_.RowWarning(row, warning); });
  }
  row_warnings_.clear();
  Report(job_, [&] { reporter_.RowsDone(done, total_); });
  if (!archive.empty()) ::unlink(archive.c_str());
  if (!staging_.empty()) DeleteStagedTree(staging_);
}

void UpdateRun::EndRowCardGone(int row, int done, const std::string& archive) {
  card_gone_.store(true);
  TrimRowsAhead(0);  // no further row is tried
  row_error_ = Error{0, GetLangString("cardremoved")};
  EndRow(row, RowStatus::kInstallFailed, done, archive);
}

Status UpdateRun::CardWritable() const {
  struct statvfs vfs {};
  if (card_root_.valid() && ::fstatvfs(card_root_.get(), &vfs) == 0 &&
      (vfs.f_flag & ST_RDONLY) != 0) {
    return Final(Error{EROFS, GetLangString("cardreadonly")});
  }
  return Ok();
}

std::string UpdateRun::ThroughDescriptor() const {
  return "/proc/self/fd/" + std::to_string(card_root_.get());
}

bool UpdateRun::VersionOnCardBefore(int row, const CKestCar& car, const std::string& label) {
  const auto [answer, first] = on_card_before_.try_emplace(row, false);
  if (first) answer->second = car.IsVersionInstalled(card_, label);
  return answer->second;
}

bool UpdateRun::FetchRow(int row, const std::string& archive,
                         const PackagePrefetch::Download& download,
                         std::optional<Status>& unpacked) {
  const TransferObserver observer = Observer(row);
  if (Status fetched = Fetch(row, archive, observer, download, unpacked); !fetched) {
    EndDownloadFailed(row, std::move(fetched), archive);
    return false;
  }
  KeepRowsAhead(row, !unpacked);
  SetStatus(row, RowStatus::kInstalling);
  return true;
}

bool UpdateRun::BeginRow(int row, const std::function<bool()>& installed, int done,
                         const std::string& archive) {
  SetStatus(row, RowStatus::kDownloading);
  if (!CardThere()) {
    EndRowCardGone(row, done, archive);
    return false;
  }
  if (installed()) {
    EndRow(row, RowStatus::kCompleted, done, archive);
    return false;
  }
  if (Status writable = CardWritable(); !writable) {
    // Nothing to fetch for a card that takes nothing.
    row_error_ = writable.error();
    EndRow(row, RowStatus::kInstallFailed, done, archive);
    return false;
  }
  return true;
}

void UpdateRun::RunCarRow(int row, CKestCar& car, const std::string& label, int done) {
  const std::string archive = NewArchive();
  const auto on_card = [&] { return VersionOnCardBefore(row, car, label); };
  if (!BeginRow(row, on_card, done, archive)) return;
  bool installed = false;
  for (int attempt = 0; attempt < kCarKindAttempts && !installed; ++attempt) {
    // Retrying after a stop would download the package again for nothing.
    if (attempt > 0 && job_.StopRequested()) break;
    std::optional<Status> unpacked;
    if (!FetchRow(row, archive, DownloadOf(car, label, row), unpacked)) return;
    row_error_.reset();
    const Attempt result = InstallCarAttempt(row, car, label, archive, unpacked);
    if (result == Attempt::kCardGone) return EndRowCardGone(row, done, archive);
    installed = result == Attempt::kInstalled;
    if (!installed) {
      ::unlink(archive.c_str());
      DeleteStagedTree(StagedFolder(staging_, "CarDB"));
      // Another download of the same package cannot change a refusal.
      if (row_error_ && row_error_->is_final) break;
    }
  }
  SetStatus(row, RowStatus::kInstalling);
  RowStatus outcome = installed            ? RowStatus::kCompleted
                      : job_.StopRequested()    ? RowStatus::kInstallAborted
                                           : RowStatus::kInstallFailed;
  EndRow(row, outcome, done, archive);
}

Status UpdateRun::TakeBackWriteLock() {
  // Only a deletion can hold it now (a run would need the job lock, which this run keeps):
  // the user pressed "Continue" before it ended. It ends soon; a stop ends the wait at once.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  const std::stop_token stop = job_.Token();
  for (;;) {
    write_lock_.emplace(card_.folder, CardLockKind::kWrite);
    if (write_lock_->held() || stop.stop_requested()) return Ok();
    if (!write_lock_->busy()) return Error{0, write_lock_->problem()};
    write_lock_.reset();
    wake.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
  }
}

uint64_t UpdateRun::CardUnit() const {
  std::optional<platform::VolumeRoom> room = platform::VolumeRoomOf(card_.folder);
  return room ? room->unit : 1;
}

UpdateRun::Attempt UpdateRun::InstallCarAttempt(int row, CKestCar& car, const std::string& label,
                                                const std::string& archive,
                                                const std::optional<Status>& ahead) {
  const Status unpacked = Unpack(row, archive, ahead);
  if (!unpacked) return Fail(PackageError(unpacked.error()));
  // The version must be whole before the card sees any of it: a package without the data
  // file of the language would put a version folder on the card that is no version.
  const std::string data = "data." + card_.packageLanguage;
  if (!IsVersionOnCard(CardContext{Bare(staging_), card_.packageLanguage}, car, label)) {
    return Fail(Error{0, FillIn(GetLangString("packageincomplete"), {label + "/" + data})});
  }
  const std::string staged = StagedFolder(staging_, "CarDB");
  const std::string cardb = CardSubfolderName(card_.folder, "CarDB");
  // The names as the card will see them, before it sees a byte (and before any wait for room).
  if (Status names = FitNamesToCard(staged, JoinPath(card_.folder, cardb), cardb); !names) {
    return Fail(PackageError(Final(names.error())));
  }
  // The room the files take as the card counts it: whole allocation units.
  const uint64_t pending = MeasureCardRoom(staged, CardUnit());
  pending_bytes_.store(pending);
  if (!CardThere()) return Attempt::kCardGone;
  if (!RoomToInstall(GetCardFreeSpace(card_.folder), pending)) {
    // The run holds itself until the front end has made room. Pause does nothing when the
    // job was stopped already (the user pressed Stop just before), and the wait ends at once
    // then: a stop in any order ends the row here, without copying.
    // The room is made by deleting versions (in this program or with kest), which takes the
    // card's write lock: the run lets go of it while it waits, nothing of its own being on
    // the card half-way, and takes it back before it copies.
    write_lock_.reset();
    job_.Pause();
    reporter_.CardFull(row, pending);
    job_.WaitWhilePaused();
    on_card_before_.clear();  // the room was made by deleting versions
    if (Status back = TakeBackWriteLock(); !back) return Fail(Final(back.error()));
    if (job_.StopRequested()) return Attempt::kFailed;
    if (!CardThere()) return Attempt::kCardGone;
  }
  SetStatus(row, RowStatus::kInstalling);
  // All or nothing, and the data file that makes the version count as installed comes last.
  // The staged tree came from the package alone: on a card on the same disk its folders move
  // over instead of being copied.
  WholeCopyOptions options;
  options.last = data;
  options.staged = StagedSource::kMayMove;
  options.read_back = inputs_.readBack;
  const WholeCopyOutcome copied = CopyTreeWhole(staged, card_root_.get(), cardb, job_, options);
  if (copied.result != WholeCopyResult::kDone) {
    return CardThere() ? Fail(CardWriteError(copied)) : Attempt::kCardGone;
  }
  car.MarkVersion(label, 1);
  if (CardThere() && car.IsVersionInstalled(card_, label)) {
    DeleteStagedTree(staged);
    return Attempt::kInstalled;
  }
  // Unmounted lazily under the run, the card took the copy through the run's descriptor of
  // its root all the same: what is on it counts, not the empty folder it was mounted on.
  if (!CardThere() &&
      car.IsVersionInstalled(CardContext{ThroughDescriptor(), card_.packageLanguage}, label)) {
    card_left_.store(true);
    DeleteStagedTree(staged);
    return Attempt::kInstalled;
  }
  car.MarkVersion(label, 0);
  return CardThere() ? Fail(Error{0, GetLangString("notoncard")}) : Attempt::kCardGone;
}

void UpdateRun::RunItemRow(int row, CKestProItem& item, const std::string& label, int done) {
  if (!staging_.empty()) CreateFolderPath(staging_);
  const std::string archive = NewArchive();
  if (!BeginRow(row, [&] { return item.IsVersionInstalled(label); }, done, archive)) return;
  std::optional<Status> ahead;
  if (!FetchRow(row, archive, DownloadOf(item, label, row), ahead)) return;
  RowStatus outcome;
  if (Status unpacked = Unpack(row, archive, ahead); !unpacked) {
    row_error_ = PackageError(unpacked.error());
    outcome = job_.StopRequested() ? RowStatus::kInstallAborted : RowStatus::kInstallFailed;
  } else {
    item.MarkVersion(label, 1);
    const Attempt result = CompleteItem(item, label);
    if (result != Attempt::kInstalled) {
      // The card keeps its old programs; what the server did not deliver is of no account.
      item.MarkVersion(label, 0);
      row_warnings_.clear();
    }
    if (result == Attempt::kCardGone) return EndRowCardGone(row, done, archive);
    outcome = result == Attempt::kInstalled ? RowStatus::kCompleted : RowStatus::kInstallFailed;
  }
  EndRow(row, outcome, done, archive);
}

uint64_t UpdateRun::ItemRoom(const std::vector<std::string>& programs) const {
  const uint64_t unit = CardUnit();
  uint64_t room = MeasureCardRoom(staging_, unit);
  // A program folder the card holds is made anew with the card's files that the package does
  // not bring (the scanner's own): their copies take room until the old folder goes.
  for (const std::string& folder : programs) {
    const std::optional<std::vector<std::string>> parts = SplitServerPath(folder);
    if (!parts) continue;
    const std::optional<std::string> staged =
        ResolveIgnoringCase(Bare(staging_), *parts, EntryKind::kFolder);
    const std::optional<std::string> on_card =
        ResolveIgnoringCase(card_.folder, *parts, EntryKind::kFolder);
    if (staged && on_card) room += MeasureCardRoomKept(*staged, *on_card, unit);
  }
  return room;
}

UpdateRun::Attempt UpdateRun::CompleteItem(CKestProItem& item, const std::string& label) {
  if (!item.IsVersionInstalled(label)) {
    return Fail(Error{0, "the server offers no version " + label});
  }
  const std::string sys = StagedFolder(staging_, "sys");
  // The package's own program folders, before the run adds its files beside them.
  const std::vector<std::string> programs = ProgramFolders(sys);
  if (IsRealFolder(sys)) {
    // Written by name as well: a link from the package must not redirect them.
    PrepareStagedFile(sys, {"lang.dat"});
    PrepareStagedFile(sys, {"lang"});
    WriteCardLanguageFiles(sys + "/", ToUpperAscii(inputs_.languageCode));
  }
  const int32_t region = inputs_.session.region;
  // Without its menu configuration the scanner's programs are no working whole: the card
  // keeps the ones it has.
  if (Status config = FetchMenuConfig(staging_, region, inputs_.productInfoID,
                                      ToLowerAscii(inputs_.languageCode), inputs_.server, &job_);
      !config) {
    const std::string& why = config.error().message;
    return Fail(Error{0, GetLangString("menuconfigfail") + (why.empty() ? "" : " (" + why + ")")});
  }
  // The card gets the files the server delivered; each one it listed but did not deliver is
  // named once the row has ended.
  for (const Error& missing :
       FetchCustomFiles(staging_, inputs_.session.serial, region, inputs_.server, &job_)
           .undelivered) {
    row_warnings_.push_back(missing.message);
  }
  // The log is written by name: make sure no link from the package stands there.
  PrepareStagedFile(Bare(staging_), {"update.log"});
  WriteUpdateLog(staging_);
  if (Status names = FitNamesToCard(Bare(staging_), card_.folder, ""); !names) {
    return Fail(PackageError(Final(names.error())));
  }
  const uint64_t pending = ItemRoom(programs);
  pending_bytes_.store(pending);
  if (!CardThere()) return Attempt::kCardGone;
  // The card keeps its old programs until the new ones are whole, so it needs room for all of
  // them at once.
  if (GetCardFreeSpace(card_.folder) < pending) {
    return Fail(Final(Error{ENOSPC, GetLangString("sysspacetooless") + " " +
                                        CardRoomText(pending, GetCardFreeSpace(card_.folder))}));
  }
  WholeCopyOptions options;
  options.whole_folders = programs;
  options.read_back = inputs_.readBack;
  const WholeCopyOutcome copied = CopyTreeWhole(staging_, card_root_.get(), "", job_, options);
  if (copied.result == WholeCopyResult::kDone) {
    // A card unmounted lazily under the run took the copy through the run's descriptor.
    if (!CardThere()) card_left_.store(true);
    return Attempt::kInstalled;
  }
  return CardThere() ? Fail(CardWriteError(copied)) : Attempt::kCardGone;
}

}  // namespace kest
