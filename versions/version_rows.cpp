/*
 * Turns a car record into grid cells, either fresh or carried over from the rows a deletion left,
 * and serves rows kept in a list to the deletion.
 */
#include "versions/version_rows.h"

#include <algorithm>

#include "catalogue/kest_car.h"

namespace kest {

VersionRowCells CellsForRecord(const CKestCar& car) {
  VersionRowCells cells;
  cells.name = car.carKindName;
  cells.path = car.path;
  for (const CKestVer& version : car.localVersions) cells.versions.push_back(version.version);
  // A single version is never ticked. chosen is the list's last entry, and it stays empty when
  // there are no versions.
  cells.ticked = cells.versions.size() > 1;
  if (!cells.versions.empty()) cells.chosen = cells.versions.back();
  return cells;
}

VersionRowCells CellsForRecord(const CKestCar& car, const std::vector<RowLeft>& before) {
  VersionRowCells cells = CellsForRecord(car);
  // The tick carries over only from a row with the same path whose chosen version is still listed.
  // If V5.10 was deleted, the row comes back unticked with the last version chosen.
  cells.ticked = false;
  const auto left = std::find_if(before.begin(), before.end(),
                                 [&car](const RowLeft& row) { return row.path == car.path; });
  if (left == before.end() ||
      std::find(cells.versions.begin(), cells.versions.end(), left->chosen) ==
          cells.versions.end()) {
    return cells;
  }
  cells.ticked = left->ticked;
  cells.chosen = left->chosen;
  cells.failed = left->failed;
  return cells;
}

const ListedVersionRow* ListedVersionRows::Row(int row) const {
  // Rows outside 1 to size give null, so IsTicked answers false and ChosenVersion an empty string.
  if (row < 1 || static_cast<size_t>(row) > rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(row) - 1];
}

bool ListedVersionRows::IsTicked(int row) {
  const ListedVersionRow* cells = Row(row);
  return cells && cells->ticked;
}

std::string ListedVersionRows::ChosenVersion(int row) {
  const ListedVersionRow* cells = Row(row);
  return cells ? cells->version : std::string();
}

}  // namespace kest
