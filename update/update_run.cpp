#include "update/update_run.h"

#include <unistd.h>

#include <chrono>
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
#include "install/whole_copy.h"
#include "platform/debug_trace.h"
#include "platform/folder_walk.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "settings/language_table.h"
#include "settings/package_languages.h"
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

// Why an attempt failed when a copied file read back from the card with other bytes.
Error NotAsWritten(const std::string& file) {
  return Error{EIO, PrintablePath(file) +
                        " read back from the card with other bytes than were written to it: "
                        "the card may be failing"};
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

// The download of `label`'s package of a car kind or a product item, as the run and its
// prefetch start it.
template <class Record>
PackagePrefetch::Download DownloadOf(Record& record, const std::string& label, int32_t region) {
  return [&record, label, region](const std::string& file, JobControl* job,
                                  const TransferObserver* heard) {
    return record.DownloadVersion(label, file, region, job, heard);
  };
}

}  // namespace

UpdateRun::UpdateRun(CKestProduct& catalogue, GridRows& rows, RunReporter& reporter,
                     RunInputs inputs)
    : catalogue_(catalogue),
      rows_(rows),
      reporter_(reporter),
      inputs_(std::move(inputs)),
      job_(inputs_.control),
      card_{inputs_.cardFolder, inputs_.session.packageLanguage},
      unpack_output_(inputs_.unpackOutput ? *inputs_.unpackOutput : DiscardUnpackOutput()),
      prefetch_(job_) {}

void UpdateRun::Run() {
  total_ = static_cast<int>(catalogue_.cars.size() + catalogue_.proItems.size());

  if (card_.folder.size() <= 2) {
    // Nothing to install into. The front end is busy since it started the run: tell the user
    // why nothing happened, and release it as the end of a run does.
    EndRun(ClosingMessage::kCardFolderNotSet);
    return;
  }
  // Held until the run returns (the write lock but while the run waits for room). Refused at
  // once, before anything is fetched or touched, when another run or a deletion has the card.
  job_lock_.emplace(card_.folder, CardLockKind::kJob);
  if (!job_lock_->busy()) write_lock_.emplace(card_.folder, CardLockKind::kWrite);
  if (job_lock_->busy() || write_lock_->busy()) {
    write_lock_.reset();
    job_lock_.reset();
    refused_.store(true);
    EndRun(ClosingMessage::kCardInUse);
    return;
  }

  Report(job_, [&] { reporter_.WorkStarted(); });
  card_root_ = OpenFolderPath(card_.folder, false);
  card_identity_ = IdentifyCard(card_.folder);  // none: the first ticked row finds no card
  if (card_identity_) FinishInterruptedCopies(card_.folder);
  if (Expected<platform::RunFolder> folder = platform::RunFolder::Make(kRunFolderPrefix)) {
    run_folder_ = std::move(folder).value();
    staging_ = StagingFolderIn(run_folder_.path());
  } else {
    // Every row then fails its download: there is nowhere to put a package.
    KEST_TRACE("UpdateRun: %s\r\n", folder.error().message.c_str());
  }
  Report(job_, [&] { reporter_.Progress(0); });

  int done = 0;
  for (int row = 1; row <= total_; ++row) {
    if (job_.StopRequested() || card_gone_) {
      NoteUntriedRows(row);
      break;
    }
    current_row_.store(row);
    job_.WaitWhilePaused();
    if (std::optional<GridRow> cells = rows_.ReadRow(row)) HandleRow(row, *cells, done);
    done = row;
  }

  prefetch_.Cancel();  // a stop or a card gone left it unused
  run_folder_.Remove();
  EndRun(card_gone_                ? ClosingMessage::kCardRemoved
         : failed_ || untried_     ? ClosingMessage::kPleaseRetry
                                   : ClosingMessage::kCompleted);
  write_lock_.reset();
  job_lock_.reset();
}

void UpdateRun::EndRun(ClosingMessage closing) {
  Report(job_, [&] { reporter_.ShowClosingMessage(closing); });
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

void UpdateRun::PrefetchAfter(int row) {
  if (!inputs_.prefetch || run_folder_.path().empty() || prefetch_.row() > row) return;
  const int32_t region = inputs_.session.region;
  for (int next = row + 1; next <= total_; ++next) {
    std::optional<GridRow> cells = rows_.ReadRow(next);
    if (!cells || !cells->hasCheckBox || !cells->ticked) continue;
    const std::string label = ChosenVersionLabel(cells->versionText);
    PackagePrefetch::Download download;
    if (CKestCar* car = FindCar(*cells)) {
      if (car->IsVersionInstalled(card_, label)) continue;  // it will need no package
      download = DownloadOf(*car, label, region);
    } else if (CKestProItem* item = FindItem(*cells)) {
      if (item->IsVersionInstalled(label)) continue;
      download = DownloadOf(*item, label, region);
    } else {
      continue;
    }
    const std::string file = NewArchive();
    if (!file.empty()) prefetch_.Start(next, file, std::move(download));
    return;
  }
}

bool UpdateRun::Fetch(int row, const std::string& archive, const TransferObserver& observer,
                      const PackagePrefetch::Download& download) {
  if (std::optional<std::string> fetched = prefetch_.Take(row, observer)) {
    if (!archive.empty() && ::rename(fetched->c_str(), archive.c_str()) == 0) return true;
    ::unlink(fetched->c_str());
  }
  return download(archive, &job_, &observer);
}

void UpdateRun::HandleRow(int row, const GridRow& cells, int done) {
  if (!cells.hasCheckBox || !cells.ticked) return;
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

void UpdateRun::EndRow(int row, RowStatus outcome, int done, const std::string& archive) {
  if (attempt_reason_ && outcome != RowStatus::kCompleted) row_note_ = attempt_reason_->message;
  attempt_reason_.reset();
  SetStatus(row, outcome);
  Report(job_, [&] { reporter_.RowsDone(done, total_); });
  if (!row_note_.empty()) {
    Report(job_, [&] { reporter_.StatusText(row_note_); });
    row_note_.clear();
  }
  if (!archive.empty()) ::unlink(archive.c_str());
  if (!staging_.empty()) DeleteStagedTree(staging_);
}

void UpdateRun::EndRowCardGone(int row, int done, const std::string& archive) {
  card_gone_.store(true);
  prefetch_.Cancel();  // no further row is tried
  row_note_ = GetLangString("cardremoved");
  EndRow(row, RowStatus::kInstallFailed, done, archive);
}

void UpdateRun::RunCarRow(int row, CKestCar& car, const std::string& label, int done) {
  const std::string archive = NewArchive();
  SetStatus(row, RowStatus::kDownloading);
  if (!CardThere()) return EndRowCardGone(row, done, archive);
  if (car.IsVersionInstalled(card_, label)) {
    EndRow(row, RowStatus::kCompleted, done, archive);
    return;
  }
  bool installed = false;
  for (int attempt = 0; attempt < kCarKindAttempts && !installed; ++attempt) {
    // Retrying after a stop would download the package again for nothing.
    if (attempt > 0 && job_.StopRequested()) break;
    const TransferObserver observer = Observer(row);
    if (!Fetch(row, archive, observer, DownloadOf(car, label, inputs_.session.region))) {
      if (!archive.empty()) ::unlink(archive.c_str());
      SetStatus(row, job_.StopRequested() ? RowStatus::kDownloadAborted
                                          : RowStatus::kDownloadFailed);
      return;
    }
    PrefetchAfter(row);
    SetStatus(row, RowStatus::kInstalling);
    attempt_reason_.reset();
    const Attempt result = InstallCarAttempt(row, car, label, archive);
    if (result == Attempt::kCardGone) return EndRowCardGone(row, done, archive);
    installed = result == Attempt::kInstalled;
    if (!installed) {
      ::unlink(archive.c_str());
      DeleteStagedTree(StagedFolder(staging_, "CarDB"));
    }
    if (result == Attempt::kRefused) break;  // the next download would bring the same names
  }
  SetStatus(row, RowStatus::kInstalling);
  RowStatus outcome = installed            ? RowStatus::kCompleted
                      : job_.StopRequested()    ? RowStatus::kInstallAborted
                                           : RowStatus::kInstallFailed;
  EndRow(row, outcome, done, archive);
}

void UpdateRun::TakeBackWriteLock() {
  // Only a deletion can hold it now (a run would need the job lock, which this run keeps):
  // the user pressed "Continue" before it ended. It ends soon; a stop ends the wait at once.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  const std::stop_token stop = job_.Token();
  for (;;) {
    write_lock_.emplace(card_.folder, CardLockKind::kWrite);
    if (!write_lock_->busy() || stop.stop_requested()) return;
    write_lock_.reset();
    wake.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
  }
}

UpdateRun::Attempt UpdateRun::InstallCarAttempt(int row, CKestCar& car, const std::string& label,
                                                const std::string& archive) {
  const bool unpacked =
      Install7Z(archive, staging_, job_, unpack_output_, run_folder_.path()) == 1;
  // Unpacked, the package is no longer needed (a next attempt downloads it again): gone now,
  // its pages are never written out by the syncs of the copy that follows.
  ::unlink(archive.c_str());
  if (!unpacked) return Attempt::kFailed;
  // The version must be whole before the card sees any of it: a package without the data
  // file of the language would put a version folder on the card that is no version.
  if (!IsVersionOnCard(CardContext{Bare(staging_), card_.packageLanguage}, car, label)) {
    return Attempt::kFailed;
  }
  const std::string staged = StagedFolder(staging_, "CarDB");
  const std::string cardb = CardSubfolderName(card_.folder, "CarDB");
  // The names as the card will see them, before it sees a byte (and before any wait for room).
  if (Status names = FitNamesToCard(staged, JoinPath(card_.folder, cardb), cardb); !names) {
    attempt_reason_ = names.error();
    return Attempt::kRefused;
  }
  const uint64_t pending = MeasureFolderTree(staged);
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
    TakeBackWriteLock();
    if (job_.StopRequested()) return Attempt::kFailed;
    if (!CardThere()) return Attempt::kCardGone;
  }
  SetStatus(row, RowStatus::kInstalling);
  // All or nothing, and the data file that makes the version count as installed comes last.
  // The staged tree came from the package alone: on a card on the same disk its folders move
  // over instead of being copied.
  const std::string data_file = "data." + card_.packageLanguage;
  WholeCopyOptions options;
  options.last = data_file;
  options.staged = StagedSource::kMayMove;
  options.read_back = inputs_.readBack;
  const WholeCopyOutcome copied = CopyTreeWhole(staged, card_root_.get(), cardb, job_, options);
  if (copied.result == WholeCopyResult::kNotAsWritten) attempt_reason_ = NotAsWritten(copied.file);
  car.MarkVersion(label, 1);
  if (copied.result == WholeCopyResult::kDone && CardThere() &&
      car.IsVersionInstalled(card_, label)) {
    DeleteStagedTree(staged);
    return Attempt::kInstalled;
  }
  car.MarkVersion(label, 0);
  return CardThere() ? Attempt::kFailed : Attempt::kCardGone;
}

void UpdateRun::RunItemRow(int row, CKestProItem& item, const std::string& label, int done) {
  if (!staging_.empty()) CreateFolderPath(staging_);
  const std::string archive = NewArchive();
  SetStatus(row, RowStatus::kDownloading);
  if (!CardThere()) return EndRowCardGone(row, done, archive);
  if (item.IsVersionInstalled(label)) {
    EndRow(row, RowStatus::kCompleted, done, archive);
    return;
  }
  const TransferObserver observer = Observer(row);
  if (!Fetch(row, archive, observer, DownloadOf(item, label, inputs_.session.region))) {
    if (!archive.empty()) ::unlink(archive.c_str());
    SetStatus(row, job_.StopRequested() ? RowStatus::kDownloadAborted
                                        : RowStatus::kDownloadFailed);
    return;
  }
  PrefetchAfter(row);
  SetStatus(row, RowStatus::kInstalling);
  RowStatus outcome;
  if (Install7Z(archive, staging_, job_, unpack_output_, run_folder_.path()) != 1) {
    outcome = job_.StopRequested() ? RowStatus::kInstallAborted : RowStatus::kInstallFailed;
  } else {
    const Attempt result = CompleteItem(item, label);
    if (result == Attempt::kCardGone) return EndRowCardGone(row, done, archive);
    outcome = result == Attempt::kInstalled ? RowStatus::kCompleted : RowStatus::kInstallFailed;
  }
  EndRow(row, outcome, done, archive);
}

UpdateRun::Attempt UpdateRun::CompleteItem(CKestProItem& item, const std::string& label) {
  item.MarkVersion(label, 1);
  if (!item.IsVersionInstalled(label)) {
    item.MarkVersion(label, 0);
    return Attempt::kFailed;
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
  const bool menu = FetchMenuConfig(staging_, region, inputs_.productInfoID,
                                    ToLowerAscii(inputs_.languageCode), &job_);
  FetchCustomFiles(staging_, inputs_.session.serial, region, &job_);
  // The log is written by name: make sure no link from the package stands there.
  PrepareStagedFile(Bare(staging_), {"update.log"});
  WriteUpdateLog(staging_);
  // Without its menu configuration the scanner's programs are no working whole: the card
  // keeps the ones it has.
  bool copied = false;
  if (menu) {
    if (Status names = FitNamesToCard(Bare(staging_), card_.folder, ""); !names) {
      attempt_reason_ = names.error();
      item.MarkVersion(label, 0);
      return Attempt::kRefused;
    }
    const uint64_t pending = MeasureFolderTree(staging_);
    pending_bytes_.store(pending);
    if (!CardThere()) return Attempt::kCardGone;
    // The card keeps its old programs until the new ones are whole, so it needs room for all
    // of them at once.
    WholeCopyOutcome outcome{WholeCopyResult::kNoRoom, ENOSPC, {}};
    if (GetCardFreeSpace(card_.folder) >= pending) {
      WholeCopyOptions options;
      options.whole_folders = programs;
      options.read_back = inputs_.readBack;
      outcome = CopyTreeWhole(staging_, card_root_.get(), "", job_, options);
    }
    if (outcome.result == WholeCopyResult::kNotAsWritten) {
      attempt_reason_ = NotAsWritten(outcome.file);
    }
    copied = outcome.result == WholeCopyResult::kDone && CardThere();
    if (!copied && !CardThere()) {
      item.MarkVersion(label, 0);
      return Attempt::kCardGone;
    }
    if (outcome.result == WholeCopyResult::kNoRoom) row_note_ = GetLangString("sysspacetooless");
  }
  if (copied) return Attempt::kInstalled;
  item.MarkVersion(label, 0);
  return Attempt::kFailed;
}

}  // namespace kest
