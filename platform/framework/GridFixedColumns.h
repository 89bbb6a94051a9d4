#pragma once
// Leading columns of a grid that stay in sight while it scrolls sideways (the marks and the
// product code of an item list): a second view over the same model, selection and
// delegate, laid over the grid's left edge. It never takes the focus; a click on it is the
// grid's click on the same cell (the grid scrolls back to its left edge first).

class QTableView;

namespace af {

class TDBGrid;

// Keeps the first `count` columns of `grid` (hidden ones included in the count) in sight;
// returns the overlay, owned by the grid. Call after the grid's columns are set.
QTableView* fixLeadingColumns(TDBGrid& grid, int count);

}  // namespace af
