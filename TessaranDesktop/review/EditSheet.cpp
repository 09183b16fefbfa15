/*
 * Builds a form for a card's title and text and saves the edit through the store. Typing in either
 * field and the steps of a save lead to refresh(), which derives the count, the save button and
 * the error line from the fields, m_saving and m_errorMsg. save() sets m_saving, then runSave()
 * waits for the store and either accepts the dialog or shows a reason and leaves it open for
 * another try.
 */
#include "review/EditSheet.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/BareLayout.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "review/ReviewStore.h"
#include "review/ReviewWidgets.h"
#include "ui/Buttons.h"
#include "ui/RoundedBox.h"
#include "ui/Sheet.h"
#include "ui/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace ReviewWidgets;

namespace {

const QString kSaveFailed = QStringLiteral("保存失败,请稍后重试");

// The sheet's two buttons: 12 points, as wide as the row gives them.
constexpr Buttons::Size kButtonSize{12, QFont::DemiBold, 0, 0, 9};

LabelButton::Look saveLook(bool enabled)
{
    LabelButton::Look look = Buttons::primary(Buttons::Size{12, QFont::Bold, 0, 0, 9});
    if (!enabled)
        look.fill = DSColor::inkFaint();
    // The faint fill already marks the disabled state, so the button's own dimming is turned off.
    look.dimWhenDisabled = false;
    return look;
}

// A white box with a rounded outline around a frameless field, inset by the padding.
RoundedBox *fieldBox(QWidget *field, qreal radius, const QColor &outline, qreal outlineWidth, QMargins padding,
                     QWidget *parent)
{
    auto *box = new RoundedBox(DSColor::white(), radius, parent);
    box->setOutline(outline, outlineWidth);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding);
    layout->addWidget(field);
    return box;
}

} // namespace

EditSheet::EditSheet(ReviewStore *store, ReviewCardRef card, QWidget *parent)
    : Sheet(parent)
    , m_store(store)
    , m_card(std::move(card))
{
    Sheet::prepare(this, QStringLiteral("edit.sheet"), QStringLiteral("编辑"), kWidth);

    auto *column = bareColumn(this, 0);
    column->addLayout(sheetHeader(this, QStringLiteral("编辑"),
                                  makeLabel(QStringLiteral("直接改原文"), 11, QFont::Normal, DSColor::inkMuted(), this),
                                  QStringLiteral("edit.sheet.close")));

    auto *form = new QVBoxLayout();
    form->setContentsMargins(20, 14, 20, 20);
    form->setSpacing(0);
    form->addWidget(makeLabel(QStringLiteral("标题"), 11, QFont::Bold, DSColor::inkMuted(), this));
    form->addSpacing(7);
    // Made without a parent; adding it to the box's layout in fieldBox() gives it one.
    m_title = new QLineEdit(m_card.title);
    m_title->setObjectName(QStringLiteral("edit.title"));
    m_title->setAccessibleName(QStringLiteral("标题"));
    m_title->setFont(designFont(12));
    m_title->setFrame(false);
    setTextColor(m_title, DSColor::ink());
    form->addWidget(fieldBox(m_title, 9, DSColor::stroke(), 1, QMargins(13, 11, 13, 11), this));
    form->addSpacing(14);
    auto *countRow = new QHBoxLayout();
    countRow->setSpacing(0);
    countRow->addWidget(makeLabel(QStringLiteral("正文"), 11, QFont::Bold, DSColor::inkMuted(), this));
    countRow->addStretch(1);
    m_count = makeLabel(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("edit.count"));
    countRow->addWidget(m_count);
    form->addLayout(countRow);
    form->addSpacing(7);
    m_text = new QPlainTextEdit();
    m_text->setObjectName(QStringLiteral("edit.text"));
    m_text->setAccessibleName(QStringLiteral("正文"));
    m_text->setFont(designFont(12));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setPlainText(m_card.text);
    RoundedBox *textBox = fieldBox(m_text, 11, DSColor::brand(), 1.5, QMargins(10, 9, 10, 9), this);
    textBox->setFixedHeight(250);
    form->addWidget(textBox);
    form->addSpacing(14);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(9);
    auto *cancel = Buttons::make(QStringLiteral("取消"), Buttons::outlined(kButtonSize), QStringLiteral("edit.cancel"), this);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // Starts with the disabled look until the refresh() at the end of the constructor sets the
    // real state.
    m_save = Buttons::make(QStringLiteral("保存"), saveLook(false), QStringLiteral("edit.save"), this);
    connect(m_save, &QAbstractButton::clicked, this, &EditSheet::save);
    for (LabelButton *b : {cancel, m_save}) {
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        b->setFixedHeight(38);
        buttons->addWidget(b, 1);
    }
    form->addLayout(buttons);
    m_error = makeWrappedLabel(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("edit.error"));
    m_error->setContentsMargins(0, 8, 0, 0);
    form->addWidget(m_error);
    column->addLayout(form);

    // Connected after the fields are filled, because refresh() uses m_save and m_error, which are
    // created later than the fields. The direct call then sets the opening state.
    connect(m_title, &QLineEdit::textChanged, this, &EditSheet::refresh);
    connect(m_text, &QPlainTextEdit::textChanged, this, &EditSheet::refresh);
    refresh();
}

EditSheet::~EditSheet()
{
    // Ends the guard held by runSave() before the members go, so a save still under way returns
    // without touching them.
    m_lifetime.end();
}

QString EditSheet::title() const
{
    return m_title->text();
}

QString EditSheet::text() const
{
    return m_text->toPlainText();
}

bool EditSheet::canSave() const
{
    return canSaveEdit(m_saving, title(), text());
}

void EditSheet::refresh()
{
    m_count->setText(editCountText(text()));
    const bool enabled = canSave();
    m_save->setEnabled(enabled);
    restyle(m_save, saveLook(enabled));
    m_error->setText(m_errorMsg.value_or(QString()));
    m_error->setVisible(m_errorMsg.has_value());
}

void EditSheet::save()
{
    // Asks the same question that enables the button, so the two cannot disagree.
    if (!canSave())
        return;
    m_saving = true;
    // Cleared before refresh(), so an old error disappears while the new save runs.
    m_errorMsg.reset();
    refresh();
    // Title and text are copied into the coroutine, so typing during the wait does not change what
    // is being saved.
    spawn(runSave(title(), text()), "EditSheet.save");
}

QCoro::Task<void> EditSheet::runSave(QString title, QString text)
{
    const auto alive = m_lifetime.guard();
    // Kept locally so that the store can be checked again after the wait, when it may be gone.
    const QPointer<ReviewStore> store = m_store;
    bool ok = false;
    if (store) {
        // The save is the store's: it ends there even when the sheet closed.
        ok = co_await store->saveEdit(m_card.id, title, text);
        if (!alive)
            co_return;
    }
    // Reset before either branch calls refresh(), which would otherwise still see a save in
    // progress.
    m_saving = false;
    if (ok) {
        refresh();
        // Sent before accept(), so direct listeners hear of the end while the dialog is still
        // open. The failure path sends it too, but does not close the sheet.
        Q_EMIT saveEnded();
        accept();
        co_return;
    }
    const std::optional<QString> reason = store ? store->errorMsg() : std::nullopt;
    // A store that is gone, no message and an empty message all fall back to the general text;
    // otherwise the store's own reason is shown.
    m_errorMsg = reason && !reason->isEmpty() ? *reason : kSaveFailed;
    refresh();
    Q_EMIT saveEnded();
}
