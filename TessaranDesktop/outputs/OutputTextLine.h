#pragma once

#include "client/TextLineCache.h"

#include <QFont>
#include <QWidget>

// Plain text on at most maxLines lines, wrapped at word boundaries where it
// can and cut with "…" at the end of the last line; as wide as offered,
// as high as its lines (at least one).
class OutputTextLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputTextLine)

public:
    OutputTextLine(const QFont &font, const QColor &color, int maxLines, qreal lineSpacing = 0,
                   QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    int maxLines() const { return m_maxLines; }
    // The lines as drawn at the current width, the last one cut if needed.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
    qreal m_lineSpacing;
    mutable TextLineCache m_lines{64};
};
