#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// The title drawn where a video cover image is missing: 10 pt medium, white
// at 86 % opacity, centred, at most three lines (the last one elided when the
// title is longer), 8 px of padding on the left and right. Plain text.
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
    QStringList layoutLines(qreal width) const;

    QString m_title;
};
