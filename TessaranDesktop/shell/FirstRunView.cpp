/*
 * Builds the whole page once, in the constructor, from fixed texts: a title, a subtitle, a row of
 * step cards joined by arrows, and a row with the button and its note. Nothing is updated
 * afterwards, so the widgets are held by Qt's parent ownership alone and no pointers to them are
 * kept. The badge, card and button classes are private to this file and fix their own sizes, which
 * leaves the layouts only the task of centring them. A click on the button leaves the page as the
 * signal addFirstRequested.
 */
#include "shell/FirstRunView.h"

#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "ui/RoundedBox.h"
#include "client/DSColor.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "client/DesignFont.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include "ui/KitButton.h"

namespace {

// The step number on a 24 x 24 brand circle.
class NumberBadge final : public QWidget
{
public:
    NumberBadge(qint64 number, QWidget *parent)
        : QWidget(parent)
        , m_text(QString::number(number))
    {
        // Diameter and font are fixed together; the circle fills the widget, so a number too wide
        // for 24 pixels would be cut off at its edge.
        setFixedSize(24, 24);
        setFont(designFont(12, QFont::Bold));
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::brand());
        painter.drawEllipse(QRectF(rect()));
        // Text is drawn with the pen, so the NoPen that kept the circle free of an outline has to
        // be replaced here, or the number would not appear.
        painter.setPen(DSColor::white());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// A white card of a fixed 250 x 140 with 16 points of padding.
class StepCard final : public RoundedBox
{
public:
    StepCard(qint64 number, const QString &title, const QString &text, QWidget *parent)
        : RoundedBox(DSColor::white(), 11, parent)
    {
        // The number makes each name unique, firstrun.step.1 to firstrun.step.3 for the present
        // steps.
        setObjectName(QStringLiteral("firstrun.step.") + QString::number(number));
        // The size does not follow the text. After the margins 250 - 2 * 16 = 218 pixels remain
        // for the width of a line and 140 - 2 * 16 = 108 for the height of badge, title and body,
        // so longer texts or larger fonts must be checked against that room.
        setFixedSize(FirstRunView::cardWidth, FirstRunView::cardHeight);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        column->addWidget(new NumberBadge(number, this), 0, Qt::AlignLeft);
        column->addWidget(makePlainLabel(title, designFont(13.5, QFont::Bold), DSColor::ink(), this));
        auto *body = makeWrappedLabel(text, 11, QFont::Normal, DSColor::inkTertiary(), this);
        body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(body);
        // Takes up the height left over, so that badge, title and body stay together at the top of
        // the card.
        column->addStretch(1);
    }
};

// "+ 添加第一个账号" on a brand rounded rectangle; the whole coloured area is
// the button.
class AddFirstButton final : public KitButton
{
public:
    explicit AddFirstButton(QWidget *parent)
        : KitButton(parent)
    {
        setObjectName(QStringLiteral("firstrun.cta"));
        setText(QStringLiteral("+ 添加第一个账号"));
        // The button paints its own caption, but text() remains the one source for the painting,
        // the accessible name and the width below.
        setAccessibleName(text());
        setFont(designFont(13.5, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        // Measured only after the text and font are set, since the fixed size comes from both: 22
        // pixels are left on either side of the caption and 10 above and below it. A later change
        // of text or font would need the size set again.
        const QFontMetrics metrics(font());
        setFixedSize(metrics.horizontalAdvance(text()) + 44, metrics.height() + 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        WidgetPaint::paintCard(painter, QRectF(rect()), 9, DSColor::brand());
        painter.setPen(DSColor::white());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

FirstRunView::FirstRunView(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = bareColumn(this, 0);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred.
    outer->addStretch(1);

    auto *title = makePlainLabel(QStringLiteral("先把第一个账号接进来"), designFont(24, QFont::Bold), DSColor::ink(), this);
    title->setObjectName(QStringLiteral("firstrun.title"));
    outer->addWidget(title, 0, Qt::AlignHCenter);

    outer->addSpacing(10);
    auto *subtitle = makePlainLabel(
        QStringLiteral("三步跑通流水线,之后每个新号都是复制这三步。32 个号的矩阵,也是从第 1 个开始的。"),
        designFont(12.5), DSColor::inkTertiary(), this);
    subtitle->setObjectName(QStringLiteral("firstrun.subtitle"));
    outer->addWidget(subtitle, 0, Qt::AlignHCenter);

    outer->addSpacing(32);
    auto *steps = new QHBoxLayout;
    steps->setSpacing(12);
    // The row is centred in the same way, by a stretch at each end.
    steps->addStretch(1);
    const struct
    {
        QString title;
        QString text;
    } contents[] = {
        {QStringLiteral("添加抖音账号"), QStringLiteral("搜昵称或抖音号,添加后自动学习你的账号,通常几分钟。")},
        {QStringLiteral("定人设"), QStringLiteral("有视频的号用自己的人设;新号加个对标账号,借它的人设起步。")},
        {QStringLiteral("建数字人"),
         QStringLiteral("弹小程序码给出镜人,手机上完成认证、拍 3 张上半身特写(定人脸)、传 1 张全身正面照(定身形)、录 15 秒声音。")},
    };
    qint64 number = 1;
    for (const auto &step : contents) {
        // An arrow goes before each card but the first, so three steps get two arrows. The arrows
        // share one object name, and a lookup by that name finds more than one widget.
        if (number > 1) {
            auto *arrow = makePlainLabel(QStringLiteral("›"), designFont(20, QFont::DemiBold), DSColor::inkFaint(), this);
            arrow->setObjectName(QStringLiteral("firstrun.arrow"));
            steps->addWidget(arrow, 0, Qt::AlignVCenter);
        }
        steps->addWidget(new StepCard(number, step.title, step.text, this), 0, Qt::AlignVCenter);
        ++number;
    }
    steps->addStretch(1);
    outer->addLayout(steps);

    outer->addSpacing(36);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addStretch(1);
    auto *button = new AddFirstButton(this);
    // Signal to signal: the checked flag of clicked is dropped, as addFirstRequested takes no
    // argument.
    connect(button, &QAbstractButton::clicked, this, &FirstRunView::addFirstRequested);
    actions->addWidget(button, 0, Qt::AlignVCenter);
    auto *note = makePlainLabel(QStringLiteral("爆款广场要先有账号才能逛 · 添加后即可去找选题"), designFont(11), DSColor::inkMuted(), this);
    note->setObjectName(QStringLiteral("firstrun.cta.note"));
    actions->addWidget(note, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    outer->addLayout(actions);

    outer->addStretch(1);
}

FirstRunView::~FirstRunView() = default;
