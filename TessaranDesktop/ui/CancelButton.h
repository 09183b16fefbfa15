#pragma once

class LabelButton;
class QWidget;

// The outlined "取消" button several sheets share: semibold 13.5 points in
// the secondary ink, 40 points high and as wide as its layout offers, with
// a 1 point outline in the stroke colour and a 10 point radius. The
// whole frame takes clicks; callers set its identifier and, when they need
// one, a fixed width.
LabelButton *cancelButtonLabel(QWidget *parent = nullptr);
