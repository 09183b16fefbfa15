#pragma once

// Sizes shared by the parts of the bill sheet: the sheet, its side padding and
// the table's columns (the record rows and the header above them line up).
namespace BillLayout {

constexpr int sheetWidth = 900;
constexpr int sheetHeight = 600;
constexpr int sidePadding = 24;
constexpr int columnSpacing = 12;
constexpr int timeWidth = 92;
constexpr int relationWidth = 140;
constexpr int tokensWidth = 90;

} // namespace BillLayout
