/*
 * Announces a downloaded update in a floating window and remembers, for the length of the run,
 * which versions the user turned down. show() decides by version whether to ignore the call, bring
 * the existing window forward or build a new view. The view only turns button clicks into signals;
 * two closures connected in show() give them their effect, hiding the window and then running the
 * install action, or recording the dismissal. Hiding does not destroy the window, so a repeat
 * announcement can reuse it. The closures reach the owner through a shared cell that its
 * destructor clears.
 */
#include "shell/UpdateReadyPanel.h"

#include "ui/PlainLabel.h"
#include "client/DSColor.h"
#include "ui/WidgetPaint.h"
#include "ui/WrappedLabel.h"
#include "client/DesignFont.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include "ui/KitButton.h"

namespace {

// A plain button whose label has 12 points of padding left and right and 6
// above and below; the whole rectangle takes clicks.
class PanelButton final : public KitButton
{
public:
    PanelButton(const QString &text, const QFont &font, QColor foreground, std::optional<QColor> background,
                QWidget *parent)
        : KitButton(parent)
        , m_foreground(std::move(foreground))
        , m_background(std::move(background))
    {
        setText(text);
        setAccessibleName(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics metrics(font);
        // Fixed once from this text and font, so changing either later needs a new size. A label
        // 60 wide and 16 high gives a button of 84 by 28.
        setFixedSize(metrics.horizontalAdvance(text) + 24, metrics.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_background)
            WidgetPaint::paintCard(painter, QRectF(rect()), 9, *m_background);
        painter.setPen(m_foreground);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_foreground;
    std::optional<QColor> m_background;
};

} // namespace

UpdateReadyView::UpdateReadyView(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    // Only the width is fixed; the height follows from the layout and the wrapped explanation.
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(8);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("update.ready.title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(designFont(13.5, QFont::DemiBold));
    setTextColor(heading, DSColor::ink());
    column->addWidget(heading);

    column->addWidget(makeWrappedLabel(explanation(), 11, QFont::Normal, DSColor::inkTertiary(), this,
                                       QStringLiteral("update.ready.text")));

    column->addSpacing(2);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *dismiss = new PanelButton(QStringLiteral("知道了"), designFont(12), DSColor::inkTertiary(), std::nullopt, this);
    dismiss->setObjectName(QStringLiteral("update.ready.dismiss"));
    row->addWidget(dismiss);
    auto *install = new PanelButton(QStringLiteral("立即安装并重启"), designFont(12, QFont::Medium), DSColor::white(),
                                    DSColor::brand(), this);
    install->setObjectName(QStringLiteral("update.ready.install"));
    row->addWidget(install);
    column->addLayout(row);

    connect(dismiss, &QAbstractButton::clicked, this, &UpdateReadyView::dismissRequested);
    connect(install, &QAbstractButton::clicked, this, &UpdateReadyView::installRequested);
}

UpdateReadyView::~UpdateReadyView() = default;

QString UpdateReadyView::explanation()
{
    // The package goes to the desktop's installer only from the install
    // button (FeedUpdater::installNow); nothing installs it when the
    // program quits.
    return QStringLiteral("点一下交给系统的安装器装新版,本程序随即退出;不点就不装,退出时也不会自动装。");
}

void UpdateReadyView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), DSColor::white());
}

// Movable by its background.
void UpdateReadyView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The grip point relative to the window's corner: a press at (900, 500) on a window at
        // (800, 450) stores (100, 50), and moving to (910, 520) then puts the window at (810,
        // 470).
        m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void UpdateReadyView::mouseMoveEvent(QMouseEvent *event)
{
    // m_dragging stays set after the release, so the test of the held button is what ends a drag.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

UpdateReadyPanel &UpdateReadyPanel::shared()
{
    // Created on first use and never deleted, so no widget is destroyed during static destruction,
    // after the QApplication has gone.
    static UpdateReadyPanel *panel = new UpdateReadyPanel;
    return *panel;
}

UpdateReadyPanel::UpdateReadyPanel()
    : m_self(std::make_shared<UpdateReadyPanel *>(this))
{
}

UpdateReadyPanel::~UpdateReadyPanel()
{
    *m_self = nullptr;
}

QString UpdateReadyPanel::title(const QString &version)
{
    return QStringLiteral("新版本 ") + version + QStringLiteral(" 已下载好");
}

void UpdateReadyPanel::show(const QString &version, std::function<void()> onInstall)
{
    // Tested before anything is touched: a dismissed version leaves another version's panel as it
    // is.
    if (m_dismissedVersions.contains(version))
        return;
    if (m_panel) {
        // Also brings back a panel that was hidden by its install button. The onInstall passed now
        // is dropped.
        if (m_shownVersion == version) {
            m_panel->show();
            m_panel->raise();
            return;
        }
        m_panel->hide();
        // The old panel may be the sender of a click being handled.
        m_panel.release()->deleteLater();
    }
    m_shownVersion = version;

    // Both actions refer to the owner weakly.
    std::weak_ptr<UpdateReadyPanel *> owner = m_self;
    // The panel is hidden before the action runs. The action does not depend on the owner: it runs
    // even when the owner is gone.
    auto install = [owner, onInstall]() {
        if (auto self = owner.lock(); self && *self && (*self)->m_panel)
            (*self)->m_panel->hide();
        if (onInstall)
            onInstall();
    };
    auto dismiss = [owner, version]() {
        auto self = owner.lock();
        if (!self || !*self)
            return;
        (*self)->m_dismissedVersions.insert(version);
        if ((*self)->m_panel)
            (*self)->m_panel->hide();
    };

    auto *view = new UpdateReadyView(title(version));
    // The view is the context object, so the connections, and the closures stored in them, end
    // with the view.
    QObject::connect(view, &UpdateReadyView::installRequested, view, install);
    QObject::connect(view, &UpdateReadyView::dismissRequested, view, dismiss);
    view->setObjectName(QStringLiteral("update.ready.panel"));
    view->setAccessibleName(QStringLiteral("update.ready.panel"));
    // Set before the first show(), because changing window flags hides a visible widget. With the
    // attribute below they keep the keyboard focus where the user is working.
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    // The size must be settled before the move below, which computes the corner from it.
    // adjustSize() may cap a window by the screen size; the resize applies the full hint.
    view->adjustSize();
    view->resize(view->sizeHint());
    m_panel.reset(view);

    // 20 points in from the right and bottom edges of the screen's work area;
    // a compositor may place it elsewhere.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // With a work area of 1920 by 1040 at (0, 0) and a view of 320 by 120, the corner is at
        // (1580, 900).
        view->move(area.x() + area.width() - view->width() - 20, area.y() + area.height() - view->height() - 20);
    } else {
        view->move(0, 0);
    }
    view->show();
    view->raise();
}
