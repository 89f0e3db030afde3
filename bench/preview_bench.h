#pragma once

#include <QString>

// Times the print preview on a result of 100,000 rows (a directory of that size made in the given
// folder, in the grid's order by number): the first page shown, the last page, and every page
// saved as PDF (what a preview that lays out all pages first must do before showing one), with
// the memory the preview takes.
void runPreviewBench(const QString& folder);
