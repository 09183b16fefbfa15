#pragma once

#include <QToolButton>

class QMenu;

// The program's one button that opens a menu, in two kinds: the framed
// kind shows the chosen value on the pickers' face (PickerFace: white,
// rounded, outlined, a chevron), as a drop-down list shows its value; the
// text kind shows its title in a colour with the chevron and no face (a
// menu of shortcuts in a header). The menu opens on a click, on Space and
// on the down arrow; assistive technology reads the title as the name and
// the value alone as the description.
class MenuButton final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuButton)

public:
    enum class Kind { framed, text };

    // A button of a kind with its menu (made for it when none is given), its
    // text at pointSize in the ink (framed) or in textColor (text).
    MenuButton(Kind kind, const QString &objectName, qreal pointSize, QWidget *parent, QMenu *menu = nullptr);

    // What the face shows ("&" shown as such); the value is also the
    // accessible description.
    void setValue(const QString &value);
    // A face that shows more than the value (a title before it) or less (a
    // long value cut): the value alone stays the accessible description.
    void setValue(const QString &value, const QString &shown);
    QString value() const { return m_value; }
    void setTextColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Kind m_kind;
    QString m_value;
    // What the face shows.
    QString m_shown;
    QColor m_textColor;
};
