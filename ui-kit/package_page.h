#pragma once
// The frame that the Update and Ver. Management pages share, at the same places of their
// templates (1200 x 511 pixels below the main window's tabs): the status line on top with the
// package-language box under it at the left, the package grid, the refresh and main buttons
// under the grid at the right, and the progress bar at the bottom. Each page puts its own
// controls around these; it builds the top before them and the bottom after them, so that the
// keyboard goes from the top down.

#include <QRect>
#include <QString>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kest::ui {

class CStatusLine;

inline constexpr int kPackagePageWidth = 1200;
inline constexpr int kPackagePageHeight = 511;
inline constexpr int kPackagePageMargin = 16;
// The top of the row below the grid, where the buttons are.
inline constexpr int kPackagePageCommandTop = 432;

// The package grid's place.
QRect PackageGridRect();

struct PackagePageTop {
  CStatusLine* status;     // 1020, showing the first status text with its bold label
  QLabel* languageLabel;   // "language"
  QComboBox* languageBox;  // named `languageBoxName`
};
// Sizes `page` to its template and makes the top of the frame.
PackagePageTop BuildPackagePageTop(QWidget* page, const QString& languageBoxName);

struct PackagePageBottom {
  QPushButton* mainButton;     // 1001, with the text of `mainKey`
  QPushButton* refreshButton;  // 1024, "flushall"
  QProgressBar* progress;      // 1013, 0 to 100, hidden
};
PackagePageBottom BuildPackagePageBottom(QWidget* page, const char* mainKey);

}  // namespace kest::ui
