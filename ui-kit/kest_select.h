#pragma once
// CKestSelect: the card folder dialog. The user types the card's folder, browses for it with
// the system's folder browser ("Select"), or - beyond the folder field - picks it from the
// list of places a card is now: the removable drives mounted (with their labels and free
// space) and the desktop's folders that hold a card's content. The list follows drives that
// come and go while the dialog is open.
//
// OK accepts the text of the field only when the card-root rule lets it be a card's root (a
// removable drive's root, or a folder inside the desktop); otherwise "patherror" is shown and
// the dialog stays open, as it does with "updatesetsdempth" for an empty field. The caller
// checks the rest (an existing folder, free space).

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

#include "catalogue/card_places.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace kest::ui {

class CKestSelect final : public QDialog {
  Q_OBJECT

 public:
  using PlaceSource = std::function<std::vector<CardPlace>()>;
  // How often the list of places is read again while the dialog is open.
  static constexpr int kRefreshMilliseconds = 1000;

  // `places` reads where a card may be now (FindCardPlaces unless a test gives its own).
  explicit CKestSelect(QWidget* parent = nullptr, PlaceSource places = FindCardPlaces);

  // The text the dialog closed with (OK).
  QString path() const;
  void SetPath(const QString& path);

  // "Select": the system's folder browser, titled "Choose path:", folders only; a chosen folder
  // goes into the field.
  void Browse();
  // Reads the places again and shows what changed; the chosen place stays chosen.
  void RefreshPlaces();

  QLineEdit* pathEdit() const { return path_edit_; }          // 1016
  QPushButton* selectButton() const { return select_button_; }  // 1017
  QPushButton* okButton() const { return ok_button_; }
  QPushButton* cancelButton() const { return cancel_button_; }
  QListWidget* placeList() const { return place_list_; }

 public slots:
  void accept() override;

 private:
  void ChoosePlace(int row);

  PlaceSource source_;
  std::vector<CardPlace> places_;
  QLabel* places_label_ = nullptr;
  QListWidget* place_list_ = nullptr;
  QLabel* path_label_ = nullptr;
  QLineEdit* path_edit_ = nullptr;
  QPushButton* select_button_ = nullptr;
  QPushButton* ok_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QTimer* refresh_ = nullptr;
};

// The folder browser of the card folder: "Choose path:", folders only, starting at `start`.
// Empty when the user cancelled.
QString BrowseForCardFolder(QWidget* parent, const QString& start);

}  // namespace kest::ui
