/*
 * Keeps a label describing the download of one grid row. Progress feeds bytes and elapsed seconds
 * into a rate meter and redraws, FromCache adds a cache mark, and DownloadEnded and Clear hide the
 * line. An empty Show resets row_ and cached_row_ to 0. A row that describe_ cannot name is never
 * tracked.
 */
#include "update/ui/transfer_line_view.h"

#include <QLabel>

#include "ui-kit/ui_text.h"

namespace kest::ui {

CTransferLineView::CTransferLineView(QLabel* label, Describe describe)
    : label_(label), describe_(std::move(describe)) {
  clock_.start();
}

void CTransferLineView::Progress(int row, uint64_t received, uint64_t total) {
  if (!describe_(row)) return;
  if (row != row_) {
    meter_.Restart();
    row_ = row;
    cached_row_ = 0;
  }
  meter_.Add(static_cast<double>(clock_.elapsed()) / 1000.0, received);
  received_ = received;
  total_ = total;
  ShowLine();
}

void CTransferLineView::Paused() {
  // Nothing moves while paused: the line keeps the amount and drops the speed.
  meter_.Restart();
  if (row_ > 0) ShowLine();
}

void CTransferLineView::Resumed() { meter_.Restart(); }

void CTransferLineView::FromCache(int row) {
  if (row != row_) return;
  ShowLine();
  cached_row_ = row;
  Show(label_->text() + QStringLiteral(" · ") + Tr("fromcache"));
}

void CTransferLineView::DownloadEnded(int row, bool installing) {
  // A cached row that goes on to install keeps its line; any other end of the shown row hides it.
  if (row == row_ && !(installing && row == cached_row_)) Show({});
}

void CTransferLineView::Clear() {
  label_->hide();
  label_->clear();
}

void CTransferLineView::ShowLine() {
  const std::optional<std::string> what = describe_(row_);
  if (!what) return;
  const TransferWords words{S(Tr("bytesof")), S(Tr("timeleft"))};
  Show(Q(TransferLine(*what, received_, total_, meter_, words)));
}

void CTransferLineView::Show(const QString& text) {
  label_->setText(text);
  label_->setVisible(!text.isEmpty());
  if (text.isEmpty()) row_ = cached_row_ = 0;
}

}  // namespace kest::ui
