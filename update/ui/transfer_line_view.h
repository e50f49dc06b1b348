#pragma once
// CTransferLineView: the line under the Update page's progress bar that follows the package on
// its way, "Audi V5.30 · 12.3 of 50.0 MB · 8.1 MB/s · 0:05 left" (update/transfer_meter.h).
// It shows only while a package downloads, and keeps the amount without a speed while the user
// pauses. A package the package cache gave ends its line "· from cache", kept while its row
// installs.

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/transfer_meter.h"

class QLabel;

namespace kest::ui {

class CTransferLineView final {
 public:
  // `describe` names the package of a grid row as the grid shows it ("Audi V5.30"); nothing
  // for a row the grid does not have.
  using Describe = std::function<std::optional<std::string>(int row)>;
  CTransferLineView(QLabel* label, Describe describe);

  // `received` of `total` bytes of the package of `row` are in.
  void Progress(int row, uint64_t received, uint64_t total);
  // The user paused or resumed the run: the wait counts as no slow transfer.
  void Paused();
  void Resumed();
  // The package of `row` came from the package cache: the line ends "· from cache".
  void FromCache(int row);
  // `row` left its download (it ended in any way, or unpacks now: `installing`): the line goes,
  // except for a package from the cache while its row installs.
  void DownloadEnded(int row, bool installing = false);
  // The work ended: the line is hidden and empty.
  void Clear();

 private:
  void ShowLine();
  void Show(const QString& text);

  QLabel* label_;
  Describe describe_;
  TransferMeter meter_;  // the speed of the package on its way
  QElapsedTimer clock_;
  int row_ = 0;          // the row whose package the line shows (0: none)
  int cached_row_ = 0;   // the row whose package came from the package cache (0: none)
  uint64_t received_ = 0;
  uint64_t total_ = 0;
};

}  // namespace kest::ui
