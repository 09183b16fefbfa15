#pragma once

#include "ui/PictureCache.h"
#include "client/TextLineCache.h"

#include <QStyledItemDelegate>

class AccountRowsModel;
struct TPAccount;

// Paints the cells of an account row: selection box, avatar and name, fans,
// persona chip, preferences, subscription, recent output and the action,
// over the selected row's wash and above a divider.
class AccountRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountRowDelegate)

public:
    explicit AccountRowDelegate(AccountRowsModel *model, QObject *parent = nullptr);

    static constexpr int kRowHeight = 48;
    // Left inset of the first cell and right inset of the last.
    static constexpr int kInset = 20;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Whether the persona cell of this width shows the video count too.
    bool personaFullFits(const QString &chipText, const QString &videoText, qreal width) const;

private:
    struct CellLayout;

    void paintAccount(QPainter &painter, const QStyleOptionViewItem &option, const TPAccount &account,
                      const CellLayout &layout) const;
    void paintPersona(QPainter &painter, const TPAccount &account, const CellLayout &layout) const;
    void paintPrefs(QPainter &painter, const TPAccount &account, const CellLayout &layout) const;
    // Draws one line of text in rect, elided; returns its width.
    qreal drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &f, const QColor &color,
                   Qt::Alignment align = Qt::AlignLeft) const;

    AccountRowsModel *m_model;
    // The cells' texts, shaped once.
    mutable TextLineCache m_lines;
    // The account pictures, from the period's cache.
    mutable PicturesOfView m_pictures;
};
