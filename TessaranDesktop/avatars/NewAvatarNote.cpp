/*
 * Paints the dashed card for a new digital human and builds the sheet that sends the user to the
 * phone for it. Neither class refers to the other. The card draws both of its text lines itself,
 * while the sheet is put together from labels and one button in a column.
 */
#include "avatars/NewAvatarNote.h"

#include "avatars/AvatarMaterialParts.h"
#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/Buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

NewAvatarCard::NewAvatarCard(QWidget *parent)
    : KitButton(parent)
{
    setObjectName(QStringLiteral("avatar.new"));
    setCursor(Qt::PointingHandCursor);
    // The caption is only painted, so assistive tools need it given as a name.
    setAccessibleName(QStringLiteral("+ 新建数字人"));
    setMinimumHeight(168);
}

void NewAvatarCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(DSColor::strokeStrong(), 1.5);
    // QPen counts dashes in pen widths, so dividing by the width of 1.5 gives dashes 4 long and
    // gaps of 3.
    pen.setDashPattern({4 / 1.5, 3 / 1.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset is half the pen width: the stroke is centred on the path and would otherwise be
    // cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    const QFont title = designFont(12.5, QFont::DemiBold);
    const QFont sub = designFont(11);
    const qreal h1 = QFontMetricsF(title).height();
    const qreal h2 = QFontMetricsF(sub).height();
    // Centres the two lines and the gap of 6 as one block: with a height of 168 and lines of 16
    // and 14, the first starts at 66 and the second at 88.
    const qreal top = (height() - h1 - 6 - h2) / 2;
    painter.setFont(title);
    painter.setPen(DSColor::inkTertiary());
    painter.drawText(QRectF(0, top, width(), h1), Qt::AlignCenter, QStringLiteral("+ 新建数字人"));
    painter.setFont(sub);
    painter.setPen(DSColor::brand());
    painter.drawText(QRectF(0, top + h1 + 6, width(), h2), Qt::AlignCenter, QStringLiteral("要真人出镜认证"));
}

NewAvatarNote::NewAvatarNote(QWidget *parent)
    : Sheet(parent)
{
    setObjectName(QStringLiteral("avatar.new.sheet"));
    setWindowTitle(QStringLiteral("新建数字人"));
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(materialText(QStringLiteral("新建数字人要在手机上做"), 15, QFont::Bold, DSColor::ink(), true, this));
    QLabel *body = materialText(QStringLiteral("真人活体认证必须在手机上完成:请用小程序创建数字人,也可以用右侧「批量建数字人」面板发邀请码给出镜人自己建。"),
                                12, QFont::Normal, DSColor::inkSecondary(), true, this);
    body->setObjectName(QStringLiteral("avatar.new.note"));
    column->addWidget(body);
    column->addWidget(materialText(QStringLiteral("出镜人自己用小程序建好的数字人,会自动出现在这一页,不用再导一次。"), 11,
                                   QFont::Normal, DSColor::inkMuted(), true, this));
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    LabelButton *close = Buttons::make(QStringLiteral("知道了"), Buttons::primary({12, QFont::Bold, 18, 0, 9}),
                                       QStringLiteral("avatar.new.note.close"), this);
    close->setFixedHeight(32);
    connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    column->addLayout(row);
}
