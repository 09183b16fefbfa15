#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// A column or a row with no margins and the given spacing between its items:
// the layout of owner, or, with no owner, one to add to another layout.
QVBoxLayout *bareColumn(QWidget *owner, int spacing);
QHBoxLayout *bareRow(QWidget *owner, int spacing);
