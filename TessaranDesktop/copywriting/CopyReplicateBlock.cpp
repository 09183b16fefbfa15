#include "copywriting/CopyReplicateBlock.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PaintedIcon.h"
#include "ui/SquareThumb.h"
#include "copywriting/CopyFormState.h"
#include "copywriting/CopyWidgets.h"
#include "copywriting/CopywritingStores.h"
#include "ui/RoundedBox.h"
#include "copywriting/LinkInfoStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace CopyWidgets;

CopyReplicateBlock::CopyReplicateBlock(const CopywritingStores &stores, CopyFormState *form, QWidget *parent)
    : QWidget(parent)
    , m_launch(stores.launch)
    , m_linkInfo(stores.linkInfo)
    , m_form(form)
{
    setObjectName(QStringLiteral("copy.replicate"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *row = new QHBoxLayout();
    row->setSpacing(9);
    m_linksEdit = textBox(QStringLiteral("copy.links.field"), this);
    m_linksEdit->setPlainText(m_linkInfo->linksText());
    connect(m_linksEdit, &QPlainTextEdit::textChanged, this, [this]() {
        const QString text = m_linksEdit->toPlainText();
        if (text == m_linkInfo->linksText())
            return;
        m_linkInfo->setLinksText(text);
        m_linkInfo->scheduleLookup(text);
    });
    row->addWidget(m_linksEdit, 1);
    auto *pick = new QPushButton(QStringLiteral("从爆款广场选"), this);
    pick->setIcon(QIcon(paintedIcon(IconShape::flame, 14, DSColor::warning(), devicePixelRatioF())));
    pick->setIconSize(QSize(14, 14));
    pick->setObjectName(QStringLiteral("copy.pickhit"));
    pick->setFont(designFont(12, QFont::Bold));
    pick->setCursor(Qt::PointingHandCursor);
    pick->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 11px 15px; color: %1; background: %2; }")
                            .arg(DSColor::brandDeep().name(), DSColor::brandSoft().name()));
    connect(pick, &QPushButton::clicked, this, &CopyReplicateBlock::pickHitsRequested);
    row->addWidget(pick);
    column->addLayout(row);

    m_summary = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("copy.hit.summary"));
    column->addWidget(m_summary);
    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    column->addWidget(m_rows);

    connect(m_launch, &CopyLaunchState::selectedChanged, this, &CopyReplicateBlock::refreshRows);
    connect(m_launch, &CopyLaunchState::picksChanged, this, &CopyReplicateBlock::refreshRows);
    connect(m_linkInfo, &LinkInfoStore::linksTextChanged, this, [this]() {
        if (m_linksEdit->toPlainText() != m_linkInfo->linksText()) {
            const QSignalBlocker blocker(m_linksEdit);
            m_linksEdit->setPlainText(m_linkInfo->linksText());
        }
        refreshRows();
    });
    connect(m_linkInfo, &LinkInfoStore::catalogChanged, this, &CopyReplicateBlock::refreshRows);
    refreshRows();
}

void CopyReplicateBlock::refreshRows()
{
    const QList<CopySource> sources = m_form->hitSources();
    m_summary->setText(CopyLaunch::hitSummaryText(sources.size(), m_launch->selected().size()));
    if (m_shownSources == sources)
        return;
    m_shownSources = sources;
    clearLayout(m_rowsLayout);
    for (int index = 0; index < sources.size(); ++index)
        m_rowsLayout->addWidget(makeRow(sources.at(index), index));
}

RoundedBox *CopyReplicateBlock::makeRow(const CopySource &source, int index)
{
    const QString prefix = QStringLiteral("copy.hit.") + QString::number(index);
    auto *row = new RoundedBox(QColor::fromRgb(247, 247, 249), 11, m_rows);
    row->setObjectName(prefix);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(11);

    // The cover (its placeholder until it loads) on a dark tile, cut
    // to the tile's rounded corners.
    auto *thumbFrame = new RoundedBox(DSColor::ink(), 7, row);
    thumbFrame->setObjectName(prefix + QStringLiteral(".thumb"));
    thumbFrame->setFixedSize(38, 50);
    auto *thumb = new SquareThumb(source.coverURL, index, std::nullopt, thumbFrame);
    thumb->setGeometry(0, 0, 38, 50);
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(thumb->rect()), 7, 7);
    thumb->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    QLabel *play = label(QStringLiteral("▶"), 11, QFont::Normal, QColor(255, 255, 255, 217), thumbFrame);
    play->setAlignment(Qt::AlignCenter);
    play->setGeometry(0, 0, 38, 50);
    play->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(thumbFrame);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    QLabel *title = label(source.title, 12, QFont::DemiBold, DSColor::ink(), row, prefix + QStringLiteral(".title"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    QLabel *meta = label(source.metaLine(), 11, QFont::Normal, DSColor::inkMuted(), row, prefix + QStringLiteral(".meta"));
    meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(meta);
    layout->addLayout(texts, 1);

    QPushButton *remove = plainButton(QStringLiteral("✕"), prefix + QStringLiteral(".remove"), designFont(12),
                                      DSColor::inkFaint(), row);
    remove->setContentsMargins(4, 4, 4, 4);
    connect(remove, &QPushButton::clicked, this, [this, source]() { removeSource(source); });
    layout->addWidget(remove);
    return row;
}

void CopyReplicateBlock::removeSource(const CopySource &source)
{
    if (source.origin == CopySource::Origin::pastedLink) {
        const QString text = removeLinkLine(source.key, m_linkInfo->linksText());
        m_linkInfo->setLinksText(text);
        m_linkInfo->scheduleLookup(text);
        return;
    }
    QList<CopySource> picks;
    for (const CopySource &pick : m_launch->picks()) {
        if (pick.key != source.key)
            picks.append(pick);
    }
    m_launch->setPicks(picks);
}
