/*
 * Collects the videos to replicate, from links pasted into a text field or picks made in the
 * square, and lists them as removable rows. The link text is held by LinkInfoStore and the picks
 * by CopyLaunchState; edits and removals are written there, and the stores' signals lead back to
 * refreshRows, which reads the combined list from the form. The text field and the stored link
 * text are kept equal in both directions, with guards that stop one update from setting off
 * another.
 */
#include "copywriting/CopyReplicateBlock.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "client/PeriodMode.h"
#include "ui/BareLayout.h"
#include "ui/ClearLayout.h"
#include "ui/PaintedIcon.h"
#include "ui/PlainLabel.h"
#include "ui/SquareThumb.h"
#include "copywriting/CopyFormState.h"
#include "copywriting/CopyWidgets.h"
#include "copywriting/CopywritingStores.h"
#include "ui/RoundedBox.h"
#include "copywriting/LinkInfoStore.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace CopyWidgets;

CopyReplicateBlock::CopyReplicateBlock(const CopywritingStores &stores, CopyFormState *form, QWidget *parent)
    : QWidget(parent)
    , m_launch(stores.launch)
    , m_linkInfo(stores.linkInfo)
    , m_form(form)
    , m_scriptedMode(requiredMode(stores.scriptedMode, "CopyReplicateBlock"))
{
    setObjectName(QStringLiteral("copy.replicate"));
    auto *column = bareColumn(this, 8);

    auto *row = new QHBoxLayout();
    row->setSpacing(9);
    RoundedBox *linksBox = textBox(QStringLiteral("copy.links.field"), m_linksEdit, this);
    m_linksEdit->setAccessibleName(QStringLiteral("爆款视频链接"));
    // Filled before textChanged is connected, so showing the stored links does not schedule a
    // lookup.
    m_linksEdit->setPlainText(m_linkInfo->linksText());
    connect(m_linksEdit, &QPlainTextEdit::textChanged, this, [this]() {
        const QString text = m_linksEdit->toPlainText();
        // textChanged can also fire when only formatting changed; the same text must not schedule
        // another lookup.
        if (text == m_linkInfo->linksText())
            return;
        m_linkInfo->setLinksText(text);
        m_linkInfo->scheduleLookup(text);
    });
    row->addWidget(linksBox, 1);
    // The flame and the title are the button's face, on its brand fill.
    LabelButton::Look pickLook = Buttons::secondary(Buttons::Size{12, QFont::Bold, 0, 0, 10});
    pickLook.text = DSColor::brandDeep();
    pickLook.fill = DSColor::brandSoft();
    auto *pick = Buttons::make(QString(), pickLook, QStringLiteral("copy.pickhit"), this);
    pick->setAccessibleName(QStringLiteral("从爆款广场选"));
    auto *face = new QHBoxLayout(pick);
    face->setContentsMargins(15, 11, 15, 11);
    face->setSpacing(4);
    auto *flame = new QLabel(pick);
    flame->setPixmap(paintedIcon(IconShape::flame, 14, DSColor::warning(), devicePixelRatioF()));
    flame->setFixedSize(14, 14);
    QLabel *pickTitle = makeLabel(QStringLiteral("从爆款广场选"), 12, QFont::Bold, DSColor::brandDeep(), pick);
    for (QWidget *part : {static_cast<QWidget *>(flame), static_cast<QWidget *>(pickTitle)}) {
        // The labels lie over the button and would otherwise be the target of the mouse; this lets
        // clicks reach the button below.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->addWidget(part, 0, Qt::AlignVCenter);
    }
    // The button's own text is empty, so its size has to come from the face: margins of 15 on both
    // sides, the 14 wide flame and the gap of 4 make the title's width plus 48.
    pick->setMinimumSize(face->sizeHint());
    connect(pick, &QAbstractButton::clicked, this, &CopyReplicateBlock::pickHitsRequested);
    row->addWidget(pick);
    column->addLayout(row);

    m_summary = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("copy.hit.summary"));
    column->addWidget(m_summary);
    m_rows = new QWidget(this);
    m_rowsLayout = bareColumn(m_rows, 8);
    column->addWidget(m_rows);

    connect(m_launch, &CopyLaunchState::selectedChanged, this, &CopyReplicateBlock::refreshRows);
    connect(m_launch, &CopyLaunchState::picksChanged, this, &CopyReplicateBlock::refreshRows);
    connect(m_linkInfo, &LinkInfoStore::linksTextChanged, this, [this]() {
        if (m_linksEdit->toPlainText() != m_linkInfo->linksText()) {
            // Keeps the refill from being taken for typing. The edit normalises line ends, so its
            // text could differ from the stored one and be written back with a new lookup.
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
    // The summary is set before this check because it also shows the number of selected accounts,
    // which can change while the sources stay the same. With equal sources the row widgets are
    // kept as they are.
    if (m_shownSources == sources)
        return;
    m_shownSources = sources;
    // The rows are rebuilt as a whole because their object names carry the index: when the first
    // of three goes, the other two become copy.hit.0 and copy.hit.1.
    clearLayout(m_rowsLayout);
    for (int index = 0; index < sources.size(); ++index)
        m_rowsLayout->addWidget(makeRow(sources.at(index), index));
}

RoundedBox *CopyReplicateBlock::makeRow(const CopySource &source, int index)
{
    const QString prefix = QStringLiteral("copy.hit.") + QString::number(index);
    auto *row = new RoundedBox(DSColor::field(), 11, m_rows);
    row->setObjectName(prefix);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(11);

    // The cover (its placeholder until it loads) on a dark tile, cut
    // to the tile's rounded corners.
    auto *thumbFrame = new RoundedBox(DSColor::ink(), 7, row);
    thumbFrame->setObjectName(prefix + QStringLiteral(".thumb"));
    thumbFrame->setFixedSize(38, 50);
    auto *thumb = new SquareThumb(m_scriptedMode, source.coverURL, index, std::nullopt, thumbFrame);
    thumb->setGeometry(0, 0, 38, 50);
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A parent's rounded corners do not clip its children, so the thumb gets a mask with the
    // frame's radius of 7. The path is built from thumb->rect(), so the geometry must be set
    // first.
    QPainterPath corners;
    corners.addRoundedRect(QRectF(thumb->rect()), 7, 7);
    thumb->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    // Created after the thumb, since later siblings are stacked on top.
    QLabel *play = makeLabel(QStringLiteral("▶"), 11, QFont::Normal, DSColor::inkOnDark(), thumbFrame);
    play->setAlignment(Qt::AlignCenter);
    play->setGeometry(0, 0, 38, 50);
    play->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(thumbFrame);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    QLabel *title = makeLabel(source.title, 12, QFont::DemiBold, DSColor::ink(), row, prefix + QStringLiteral(".title"));
    // Ignored lets the label become narrower than its text. Otherwise a long title would set the
    // least width of the row and push the remove button outwards.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    QLabel *meta = makeLabel(source.metaLine(), 11, QFont::Normal, DSColor::inkMuted(), row, prefix + QStringLiteral(".meta"));
    meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(meta);
    layout->addLayout(texts, 1);

    auto *remove = Buttons::make(QStringLiteral("✕"), ReviewWidgets::unpadded(Buttons::text(DSColor::inkFaint(), 12)),
                                 prefix + QStringLiteral(".remove"), row);
    // The lambda needs its own copy of source: the reference points into a list local to
    // refreshRows, which is gone by the time of a click.
    connect(remove, &QAbstractButton::clicked, this, [this, source]() { removeSource(source); });
    layout->addWidget(remove);
    return row;
}

// Changes only the store that the source came from; the row itself goes when the store's signal
// runs refreshRows. Sources are matched by key and not by row index.
void CopyReplicateBlock::removeSource(const CopySource &source)
{
    if (source.origin == CopySource::Origin::pastedLink) {
        const QString text = removeLinkLine(source.key, m_linkInfo->linksText());
        m_linkInfo->setLinksText(text);
        // The lookup must be scheduled here, because the linksTextChanged handler refills the edit
        // with its signals blocked and the typing path does not run.
        m_linkInfo->scheduleLookup(text);
        return;
    }
    // The remaining picks keep their order, and every pick with the same key is dropped, not just
    // the first.
    QList<CopySource> picks;
    for (const CopySource &pick : m_launch->picks()) {
        if (pick.key != source.key)
            picks.append(pick);
    }
    m_launch->setPicks(picks);
}
