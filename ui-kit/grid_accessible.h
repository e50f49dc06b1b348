#pragma once
// What a screen reader finds of a package grid's table (Qt's accessibility layer, and through
// it AT-SPI): the table, named by its page, with its header row and its cells. Qt's own table
// makes a check box cell a plain cell whose "Toggle" action selects it; a screen reader then
// never hears that an unticked row can be ticked, and its action ticks nothing. Here the cells
// of the check column are check boxes: checkable, ticked or not, and their "Toggle" action
// ticks the row as a click on its box does (CPackageGrid::ToggleRow). The other cells read
// as Qt's do: their text, and the drop-down cells their entries as a description.

class QTableView;

namespace kest::ui {

class CPackageGrid;

// Gives `view`, the table of `grid`, this accessible interface (before anything asks for it).
void UseGridAccessibility(QTableView* view, CPackageGrid* grid);

}  // namespace kest::ui
