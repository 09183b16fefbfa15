#include "shell/LoginView.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/CapsuleLabel.h"
#include "ui/KitButton.h"
#include "ui/PlainLabel.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "shell/LoginArt.h"
#include "shell/LoginViewModel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int tileSize = 220;
constexpr int codeSize = 200;

// A filled circle of a fixed size.
class Dot : public QWidget
{
public:
    Dot(int diameter, QColor color, QWidget *parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
        setFixedSize(diameter, diameter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(const QColor &color)
    {
        if (color == m_color)
            return;
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// The indeterminate progress indicator: twelve spokes turning while visible.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("login.progress"));
        setFixedSize(32, 32);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() {
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            const int age = (m_step - i + 12) % 12;
            // The arms fade with their age.
            painter.setOpacity(DSColor::Opacity::signInSpinnerArm(age));
            QPen pen(DSColor::inkTertiary());
            pen.setWidthF(2.5);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.save();
            painter.rotate(i * 30.0);
            painter.drawLine(QPointF(0, -7), QPointF(0, -13));
            painter.restore();
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

// The refresh action: the whole 220 x 220 area, with the "点击刷新" pill in
// its middle; a kit button (Space and Return press it).
class RefreshButton final : public KitButton
{
public:
    explicit RefreshButton(QWidget *parent)
        : KitButton(parent)
    {
        setObjectName(QStringLiteral("login.refresh"));
        setText(QStringLiteral("点击刷新"));
        setAccessibleName(text());
        setFont(designFont(12, QFont::DemiBold));
        setFixedSize(tileSize, tileSize);
        // The ring goes round the tile it covers.
        setRingRadius(14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(font());
        const QSizeF pill(metrics.horizontalAdvance(text()) + 28, metrics.height() + 14);
        const QRectF box(QPointF((width() - pill.width()) / 2, (height() - pill.height()) / 2), pill);
        WidgetPaint::paintCard(painter, box, 7, DSColor::brand());
        painter.setPen(DSColor::white());
        painter.setFont(font());
        painter.drawText(box, Qt::AlignCenter, text());
    }
};

} // namespace

namespace LoginViewParts {

// The 220 x 220 tile with the phase content: the code, the progress
// indicator or the refresh cover.
class QRArea final : public QWidget
{
public:
    explicit QRArea(LoginViewModel &vm, QWidget *parent)
        : QWidget(parent)
        , m_vm(vm)
    {
        setObjectName(QStringLiteral("login.qrarea"));
        setFixedSize(tileSize, tileSize);
        m_spinner = new Spinner(this);
        m_spinner->move((tileSize - m_spinner->width()) / 2, (tileSize - m_spinner->height()) / 2);
        m_refresh = new RefreshButton(this);
        m_refresh->move(0, 0);
        QObject::connect(m_refresh, &QAbstractButton::clicked, this, [this]() { m_vm.start(); });
    }

    void render()
    {
        const auto kind = m_vm.phase().kind;
        const bool covered = kind == LoginPhase::Kind::Expired || kind == LoginPhase::Kind::Failed;
        const bool waiting = kind == LoginPhase::Kind::Loading
                          || ((kind == LoginPhase::Kind::Qr || kind == LoginPhase::Kind::Scanned) && m_vm.qrImage().isNull());
        m_spinner->setVisible(waiting);
        m_refresh->setVisible(covered);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(0, 0, tileSize, tileSize);
        // One tile, painted rarely: drawn straight, like the card around it.
        WidgetPaint::fillRoundedRectDirect(painter, tile, 14, DSColor::white());
        WidgetPaint::strokeRoundedRectDirect(painter, tile, 14, DSColor::hairline(), 1.0);

        const auto kind = m_vm.phase().kind;
        if (kind == LoginPhase::Kind::Loading)
            return;
        const QImage &image = m_vm.qrImage();
        if (!image.isNull()) {
            // Crisp modules: scaled without smoothing.
            WidgetPaint::PainterStateGuard guard(painter);
            const QRectF code((tileSize - codeSize) / 2.0, (tileSize - codeSize) / 2.0, codeSize, codeSize);
            QPainterPath clip;
            clip.addRoundedRect(code, 8, 8);
            painter.setClipPath(clip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            // Inside the rounded clip each line holds several spans: drawn in
            // bands kept on this thread (see WidgetPaint), not handed to the
            // raster engine's thread pool.
            WidgetPaint::paintInBands(painter, code.toAlignedRect(), [&] { painter.drawImage(code, image); });
        }
        if (kind == LoginPhase::Kind::Expired || kind == LoginPhase::Kind::Failed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(DSColor::glass());
            painter.drawRoundedRect(tile, 14, 14);
        }
    }

private:
    LoginViewModel &m_vm;
    Spinner *m_spinner = nullptr;
    RefreshButton *m_refresh = nullptr;
};

// The status line's dot, in the colour of the phase.
class StatusDot final : public Dot
{
public:
    explicit StatusDot(QWidget *parent)
        : Dot(7, QColor(), parent)
    {
    }
};

} // namespace LoginViewParts

namespace {

// The card behind the QR area: translucent white layers with two hairline
// borders, one rounded rectangle of radius 18.
class QRCard final : public QWidget
{
public:
    // The tile whose shadow the card paints.
    QWidget *tile = nullptr;

    explicit QRCard(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("login.qrcard"));
        setAccessibleName(QStringLiteral("login.qrcard"));
        setFixedWidth(LoginView::cardWidth);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The one card of the screen, painted rarely: its shapes are drawn
        // straight (on this thread, see WidgetPaint) rather than through
        // card-sized cached pictures, which the first frame would have to
        // make first.
        QPainter painter(this);
        const QRectF box(rect());
        // The glass, and its inner edge.
        WidgetPaint::fillRoundedRectDirect(painter, box, 18, DSColor::glass());
        WidgetPaint::strokeRoundedRectDirect(painter, box, 18, DSColor::glass(), 1.0);
        WidgetPaint::strokeRoundedRectDirect(painter, box, 18, DSColor::hairline(), 0.5);
        // The tile's shadow: ink at 5 %, 7 soft, 4 below.
        if (tile)
            WidgetPaint::paintSoftShadow(painter, QRectF(tile->geometry()), 14, DSColor::ink(), 0.05, 7, QPointF(0, 4));
    }
};

} // namespace

LoginView::Art LoginView::Art::process()
{
    return Art{LoginArt::background(), LoginArt::brand(), LoginArt::logo()};
}

LoginView::LoginView(LoginViewModel &vm, QWidget *parent)
    : LoginView(vm, Art::process(), parent)
{
}

LoginView::LoginView(LoginViewModel &vm, Art art, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_art(std::move(art))
{
    setObjectName(QStringLiteral("login.view"));
    // Every pixel is painted here (picture or gradient), so the window's own
    // background under the view is not filled first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    buildBrand();
    buildCard();
    buildMarkers();
    connect(&m_vm, &LoginViewModel::phaseChanged, this, &LoginView::render);
    connect(&m_vm, &LoginViewModel::qrImageChanged, this, &LoginView::render);
    render();
}

LoginView::~LoginView() = default;

void LoginView::buildBrand()
{
    m_brand = new QWidget(this);
    m_brand->setObjectName(QStringLiteral("login.brand"));
    m_brand->setFixedWidth(brandWidth);
    auto *column = bareColumn(m_brand, 0);

    auto *row = new QHBoxLayout;
    row->setSpacing(11);
    auto *logo = new QLabel(m_brand);
    logo->setObjectName(QStringLiteral("login.logo"));
    logo->setFixedSize(40, 40);
    if (m_art.logo) {
        QImage scaled = m_art.logo->scaled(QSize(80, 80), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(2.0);
        logo->setPixmap(QPixmap::fromImage(scaled));
    }
    row->addWidget(logo, 0, Qt::AlignVCenter);
    row->addWidget(makePlainLabel(QStringLiteral("Quellit"), designFont(19, QFont::ExtraBold), DSColor::ink(), m_brand), 0,
                   Qt::AlignVCenter);
    // The edition: a capsule padded 9 left and right, 3 on top and 4 below.
    CapsuleLabel *edition = makeCapsuleLabel(QStringLiteral("企业版"), designFont(11, QFont::Bold), DSColor::brandDeep(),
                                             DSColor::brandSoft(), 9, 3, m_brand);
    edition->setObjectName(QStringLiteral("login.edition"));
    edition->setContentsMargins(9, 3, 9, 4);
    row->addWidget(edition, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);

    column->addSpacing(42);
    auto *headline = makePlainLabel(QStringLiteral("让梦想发声"), designFont(46, QFont::Black, 4), DSColor::ink(), m_brand);
    headline->setObjectName(QStringLiteral("login.headline"));
    column->addWidget(headline);

    column->addSpacing(15);
    auto *subline =
        makeWrappedLabel(QStringLiteral("一个人，就是一支队伍"), designFont(17, QFont::Bold, 5), DSColor::inkSecondary(), m_brand);
    subline->setObjectName(QStringLiteral("login.subline"));
    column->addWidget(subline);

    column->addSpacing(44);
    auto *features = new QVBoxLayout;
    features->setSpacing(13);
    for (const QString &text : {QStringLiteral("对标爆款，一键复刻"), QStringLiteral("文案成片，批量直出"),
                                QStringLiteral("你的数字人，不眠不休")}) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new Dot(5, DSColor::brand(), m_brand), 0, Qt::AlignVCenter);
        auto *label = makePlainLabel(text, designFont(14, QFont::Normal, 1), DSColor::inkSecondary(), m_brand);
        label->setObjectName(QStringLiteral("login.feature"));
        line->addWidget(label, 0, Qt::AlignVCenter);
        line->addStretch(1);
        features->addLayout(line);
    }
    column->addLayout(features);
    m_brand->adjustSize();
}

void LoginView::buildCard()
{
    auto *card = new QRCard(this);
    m_card = card;
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(28, 26, 28, 20);
    column->setSpacing(0);

    auto *title = makePlainLabel(QStringLiteral("微信扫码登录"), designFont(15, QFont::Bold), DSColor::ink(), m_card);
    title->setObjectName(QStringLiteral("login.title"));
    column->addWidget(title, 0, Qt::AlignHCenter);

    column->addSpacing(18);
    m_qrArea = new LoginViewParts::QRArea(m_vm, m_card);
    card->tile = m_qrArea;
    column->addWidget(m_qrArea, 0, Qt::AlignHCenter);

    column->addSpacing(14);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(7);
    statusRow->addStretch(1);
    m_statusDot = new LoginViewParts::StatusDot(m_card);
    statusRow->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    m_status = makePlainLabel(QString(), designFont(12), DSColor::inkTertiary(), m_card);
    m_status->setObjectName(QStringLiteral("login.status"));
    statusRow->addWidget(m_status, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    column->addSpacing(12);
    auto *tips = new QVBoxLayout;
    tips->setSpacing(6);
    for (const QString &text : {QStringLiteral("用小程序同一个微信扫码"), QStringLiteral("账号、数字人、词元全部互通"),
                                QStringLiteral("二维码有效 · 手机确认后自动进入")}) {
        auto *tip = makePlainLabel(text, designFont(11), DSColor::inkMuted(), m_card);
        tip->setObjectName(QStringLiteral("login.tip"));
        // Each tip fits the card on one line; centred should one ever wrap.
        tip->setAlignment(Qt::AlignHCenter);
        tips->addWidget(tip);
    }
    column->addLayout(tips);
    m_card->adjustSize();
}

void LoginView::buildMarkers()
{
    // Invisible markers for automated checks: what the background and the
    // brand illustration show. Hidden, they are never laid out or painted.
    const auto addMarker = [this](const QString &name, const QString &value) {
        auto *marker = new QLabel(value, this);
        marker->setTextFormat(Qt::PlainText);
        marker->setObjectName(name);
        marker->setAccessibleName(name);
        marker->setAccessibleDescription(value);
        marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        marker->hide();
    };
    addMarker(QStringLiteral("login.bg"), m_art.background ? LoginArt::backgroundFile : QStringLiteral("降级渐变"));
    addMarker(QStringLiteral("login.brandart"), m_art.brand ? LoginArt::brandFile : QStringLiteral("缺图"));
}

QString LoginView::statusText(const LoginViewModel &vm)
{
    switch (vm.phase().kind) {
    case LoginPhase::Kind::Loading:
        return QStringLiteral("正在生成二维码…");
    case LoginPhase::Kind::Qr:
        return QStringLiteral("等待扫码");
    case LoginPhase::Kind::Scanned:
        return QStringLiteral("已扫码，请在手机上确认");
    case LoginPhase::Kind::Expired:
        return QStringLiteral("二维码已过期，点击刷新");
    case LoginPhase::Kind::Failed:
        return vm.phase().failure;
    }
    return QString();
}

void LoginView::render()
{
    QColor color = DSColor::inkTertiary();
    switch (m_vm.phase().kind) {
    case LoginPhase::Kind::Loading:
    case LoginPhase::Kind::Qr:
        color = DSColor::inkTertiary();
        break;
    case LoginPhase::Kind::Scanned:
        color = DSColor::success();
        break;
    case LoginPhase::Kind::Expired:
    case LoginPhase::Kind::Failed:
        color = DSColor::warning();
        break;
    }
    m_status->setText(statusText(m_vm));
    setTextColor(m_status, color);
    m_statusDot->setColor(color);
    m_qrArea->render();
    m_card->adjustSize();
    placeChildren();
}

void LoginView::placeChildren()
{
    m_brand->move(brandInsetLeft, brandInsetTop);
    m_card->move(width() - cardInsetRight - m_card->width(), (height() - m_card->height()) / 2);
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void LoginView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_art.background) {
        painter.fillRect(rect(), DSColor::surface());
        // Fills the window, aspect kept, cropped at the centre.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF imageSize = m_art.background->deviceIndependentSize();
        const QSizeF target = imageSize.scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF frame(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
        painter.drawImage(frame, *m_art.background);
    } else {
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, DSColor::loginBackdropTop());
        gradient.setColorAt(0.48, DSColor::loginBackdropMiddle());
        gradient.setColorAt(1, DSColor::loginBackdropBottom());
        // Kept on this thread: the first frame would otherwise wait for the
        // raster engine's pool threads to start (see WidgetPaint).
        WidgetPaint::fillRectKeptOnThread(painter, rect(), gradient);
    }
    // The card's shadow: ink at 12 %, 30 soft, 24 below the card.
    WidgetPaint::paintSoftShadow(painter, QRectF(m_card->geometry()), 18, DSColor::ink(), 0.12, 30, QPointF(0, 24));
    if (m_art.brand) {
        // 420 x 300, pinned to the lower-left corner, moved 380 right and 40
        // down: its lower part is cut off by the window's edge.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(380, height() - 300 + 40, 420, 300), *m_art.brand);
    }
}
