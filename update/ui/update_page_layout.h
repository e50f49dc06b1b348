#pragma once
// The Update page's controls at their places in its template (1200 x 511 pixels): the frame
// shared with the Ver. Management page (ui-kit/package_page.h), the scanner's serial number
// and the filter above the grid, the card below it, and the transfer line under the progress
// bar. Every command waits for the first search: they are made disabled.

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kest::ui {

class CComboCompletion;
class CPackageGrid;
class CStatusLine;

struct UpdatePageControls {
  CStatusLine* status = nullptr;        // 1020
  QLabel* languageLabel = nullptr;
  QComboBox* languageBox = nullptr;     // 1029
  QLabel* serialLabel = nullptr;
  CComboCompletion* serialBox = nullptr;  // 1104
  QLabel* filterLabel = nullptr;
  QLineEdit* filterEdit = nullptr;      // 1095
  QPushButton* searchButton = nullptr;  // 1096
  CPackageGrid* grid = nullptr;         // 1071
  QLabel* cardLabel = nullptr;
  QLineEdit* cardEdit = nullptr;        // 1097
  QPushButton* browseButton = nullptr;  // 1098
  QPushButton* setButton = nullptr;     // 1100, hidden
  QPushButton* updateButton = nullptr;  // 1001
  QPushButton* refreshButton = nullptr;  // 1024
  QProgressBar* progress = nullptr;     // 1013
  QLabel* transfer = nullptr;           // the moving bytes, hidden
};

// Makes the controls as children of `page`, in the order the keyboard goes through them.
UpdatePageControls BuildUpdatePageControls(QWidget* page);

}  // namespace kest::ui
