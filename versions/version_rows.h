#pragma once
// The version page's grid as the version engines see it. Row r (from 1, below the header)
// shows record r - 1 of the front end's car list: a check box, the car kind's name and path,
// a drop-down list of its versions on the card and the row's deletion state.

#include <string>
#include <vector>

namespace kest {

class CKestCar;

// The cells of a row as it is added to the grid.
struct VersionRowCells {
  bool ticked = false;                // every listed kind has two versions or more: ticked
  std::string name;                   // carKindName
  std::string path;                   // the car kind's folder below CarDB/
  std::vector<std::string> versions;  // the drop-down list: the local versions, newest first
  std::string chosen;                 // preset to the last of them, the oldest
  bool failed = false;  // `chosen` is a version the deletion before failed to delete
};
// The row of a first listing: ticked, the oldest version chosen.
VersionRowCells CellsForRecord(const CKestCar& car);

// A row as the user left it when a deletion ended, and how its deletion went.
struct RowLeft {
  std::string path;     // the car kind's folder below CarDB/
  bool ticked = false;
  std::string chosen;   // the version its drop-down list named (the one tried, when it failed)
  bool failed = false;  // the deletion left that version on the card
};
// The row of the listing after a deletion, made from the rows the deletion saw (`before`):
// a kind keeps its tick and its chosen version while that version is on the card, and a
// version that failed is named as failed. A row whose chosen version went is done: it comes
// unticked with the oldest chosen, as does a kind that was not listed before, so that
// pressing Delete again deletes only what the user ticked and has not been deleted yet.
VersionRowCells CellsForRecord(const CKestCar& car, const std::vector<RowLeft>& before);

// What the deletion reads of the grid. Called on the deletion's thread; a window front end
// reads its grid on its own thread.
class VersionRows {
 public:
  virtual ~VersionRows() = default;
  // The check box of `row`; read for every row when the deletion starts.
  virtual bool IsTicked(int row) = 0;
  // The drop-down list's text of `row`; read when the deletion reaches the row, so the user
  // may still change it meanwhile. Empty when the grid has no such row.
  virtual std::string ChosenVersion(int row) = 0;
};

// Rows held in a list (the `kest` command, tests); row r is element r - 1.
struct ListedVersionRow {
  bool ticked = false;
  std::string version;
};
class ListedVersionRows final : public VersionRows {
 public:
  explicit ListedVersionRows(std::vector<ListedVersionRow> rows) : rows_(std::move(rows)) {}
  bool IsTicked(int row) override;
  std::string ChosenVersion(int row) override;
  std::vector<ListedVersionRow>& rows() { return rows_; }

 private:
  const ListedVersionRow* Row(int row) const;
  std::vector<ListedVersionRow> rows_;
};

}  // namespace kest
