#pragma once
// What the path indexes of the item tree and of the widget's rows share: open
// addressing with linear probing, over a power of two of cells that each hold
// a number (`slot`) and the hash of a path (`hash`); a default cell is free.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace items {

// Frees cell `hole` without leaving a marker behind (markers would pile up
// with every rename until the whole table is rebuilt): the cells after it
// that would no longer be found past a free cell move back into it. A cell
// whose `slot` is `free_slot` is free.
template <class Cell>
void free_cell(std::vector<Cell>& cells, size_t hole, uint32_t free_slot) {
  const size_t mask = cells.size() - 1;
  for (size_t i = (hole + 1) & mask; cells[i].slot != free_slot; i = (i + 1) & mask) {
    const size_t home = cells[i].hash & mask;
    // The cell stays when its home lies after the hole, up to it (cyclically).
    if (((i - home) & mask) < ((i - hole) & mask)) continue;
    cells[hole] = cells[i];
    hole = i;
  }
  cells[hole] = Cell{};
}

}  // namespace items
