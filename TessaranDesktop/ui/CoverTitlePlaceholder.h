#pragma once

#include <QFont>
#include <QList>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

// The title drawn where a video cover image is missing: 10 pt medium, white
// at 86 % opacity, centred, at most three lines (the last one elided when the
// title is longer), 8 px of padding on the left and right. Plain text.
//
// The title is first cut to what three lines can ever show (shownHead), then
// to what they show at the width (charactersFitting), and its lines are laid
// out once per title, font and width, then drawn from what was kept: a title
// of any length costs what three lines of it do per width, and nothing at a
// repaint.
class CoverTitlePlaceholder final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverTitlePlaceholder)

public:
    static constexpr int kMaxLines = 3;
    static constexpr int kSidePadding = 8;

    explicit CoverTitlePlaceholder(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    // The colour the title is drawn in.
    static QColor textColor();
    // The font the title is drawn in.
    QFont titleFont() const;

    // The lines as drawn at the current width.
    QStringList displayedLines() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The lines at the width, laid out again only when the title, the font
    // or the width changed since the last time.
    const QStringList &linesAt(qreal width) const;
    QStringList layoutLines(const QFont &font, qreal width) const;

    QString m_title;
    // The title cut to what the lines can ever show, its line breaks the
    // layout's.
    QString m_laidOut;
    // The lines kept, with what they were laid out for.
    mutable QStringList m_lines;
    mutable QList<QStaticText> m_drawn;
    mutable QFont m_linesFont;
    mutable qreal m_linesWidth = -1;
};
