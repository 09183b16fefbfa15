#pragma once

#include "accounts/BenchLosses.h"

#include <QString>

// What the persona editor says about a benchmark attach or re-analysis whose
// answer was lost, and the confirmation before it is sent again. Pure.

// The line in the benchmark section (an attach) or under the benchmark's
// row (a re-analysis): whether it was made and charged could not be checked,
// and where to look; checking: evidence is still being read.
QString benchLossLine(const BenchLosses::Loss &loss, bool checking);
// The short note on the control that would send it again.
QString benchLossControlNote(const BenchLosses::Loss &loss);
// The confirmation: title, body (naming the benchmark and the managed
// account accountName, warning of a second charge) and confirming button.
QString benchAgainTitle(const BenchLosses::Loss &loss);
QString benchAgainBody(const BenchLosses::Loss &loss, const QString &accountName);
QString benchAgainOkText(const BenchLosses::Loss &loss);
