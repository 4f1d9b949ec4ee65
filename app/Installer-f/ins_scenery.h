#pragma once
// The scenery tile grids behind the world map (36 columns of 10 degrees from longitude -180,
// 18 rows from latitude -90, in the installer settings) and the install size totals.

// Clears the available grid and the totals, then marks every tile that manifest scenery covers.
void init_directory();
// fresh: the default selection of a new install; otherwise the tiles found in dest_dir_path's
// scenery packages and those of every manifest scenery file on disk.
void scenery_from_install(int fresh);
void scenery_take_all();
void scenery_take_none();
// Runs the file choice without questions and recomputes the download and disk totals and the
// fetch and delete counts.
void recalc_disk_sizes();
