#include "review/EditSheet.h"

#include "client/DSColor.h"
#include "client/DesignFont.h"
#include "ui/PlainLabel.h"
#include "client/Spawn.h"
#include "review/ReviewStore.h"
#include "review/ReviewWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ReviewWidgets;

namespace {

const QString kSaveFailed = QStringLiteral("保存失败,请稍后重试");

ButtonLook saveLook(bool enabled)
{
    return solidLook(DSColor::white(), enabled ? DSColor::brand() : DSColor::inkFaint());
}

} // namespace

EditSheet::EditSheet(ReviewStore *store, ReviewCardRef card, QWidget *parent)
    : Sheet(parent)
    , m_store(store)
    , m_card(std::move(card))
{
    prepareSheet(this, QStringLiteral("edit.sheet"), QStringLiteral("编辑"), kWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(sheetHeader(this, QStringLiteral("编辑"),
                                  label(QStringLiteral("直接改原文"), 11, QFont::Normal, DSColor::inkMuted(), this),
                                  QStringLiteral("edit.sheet.close")));

    auto *form = new QVBoxLayout();
    form->setContentsMargins(20, 14, 20, 20);
    form->setSpacing(0);
    form->addWidget(label(QStringLiteral("标题"), 11, QFont::Bold, DSColor::inkMuted(), this));
    form->addSpacing(7);
    m_title = new QLineEdit(m_card.title, this);
    m_title->setObjectName(QStringLiteral("edit.title"));
    m_title->setFont(designFont(12));
    setTextColor(m_title, DSColor::ink());
    m_title->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgba(0,0,0,0.12); border-radius: 9px; "
                                          "padding: 10px 12px; background: white; }"));
    form->addWidget(m_title);
    form->addSpacing(14);
    auto *countRow = new QHBoxLayout();
    countRow->setSpacing(0);
    countRow->addWidget(label(QStringLiteral("正文"), 11, QFont::Bold, DSColor::inkMuted(), this));
    countRow->addStretch(1);
    m_count = label(QString(), 11, QFont::Normal, DSColor::inkMuted(), this, QStringLiteral("edit.count"));
    countRow->addWidget(m_count);
    form->addLayout(countRow);
    form->addSpacing(7);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("edit.text"));
    m_text->setFont(designFont(12));
    m_text->setPlainText(m_card.text);
    m_text->setFixedHeight(250);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1.5px solid %1; border-radius: 11px; "
                                         "padding: 8px 9px; background: white; }")
                              .arg(DSColor::brand().name()));
    form->addWidget(m_text);
    form->addSpacing(14);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(9);
    ButtonLook cancelLook;
    cancelLook.text = DSColor::inkSecondary();
    cancelLook.outlineOpacity = 0.13;
    auto *cancel = button(QStringLiteral("取消"), QStringLiteral("edit.cancel"), designFont(12, QFont::DemiBold),
                          cancelLook, this);
    cancel->setFixedHeight(38);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = button(QStringLiteral("保存"), QStringLiteral("edit.save"), designFont(12, QFont::Bold), saveLook(false),
                    this);
    m_save->setFixedHeight(38);
    connect(m_save, &QPushButton::clicked, this, &EditSheet::save);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_save, 1);
    form->addLayout(buttons);
    m_error = label(QString(), 11, QFont::Normal, DSColor::danger(), this, QStringLiteral("edit.error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(0, 8, 0, 0);
    form->addWidget(m_error);
    column->addLayout(form);

    connect(m_title, &QLineEdit::textChanged, this, &EditSheet::refresh);
    connect(m_text, &QPlainTextEdit::textChanged, this, &EditSheet::refresh);
    refresh();
}

EditSheet::~EditSheet()
{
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
    setLook(m_save, saveLook(enabled));
    m_error->setText(m_errorMsg.value_or(QString()));
    m_error->setVisible(m_errorMsg.has_value());
}

void EditSheet::save()
{
    if (!canSave())
        return;
    m_saving = true;
    m_errorMsg.reset();
    refresh();
    spawn(runSave(title(), text()), "EditSheet.save");
}

QCoro::Task<void> EditSheet::runSave(QString title, QString text)
{
    const auto alive = m_lifetime.guard();
    const QPointer<ReviewStore> store = m_store;
    bool ok = false;
    if (store) {
        // The save is the store's: it ends there even when the sheet closed.
        ok = co_await store->saveEdit(m_card.id, title, text);
        if (!alive)
            co_return;
    }
    m_saving = false;
    if (ok) {
        refresh();
        Q_EMIT saveEnded();
        accept();
        co_return;
    }
    const std::optional<QString> reason = store ? store->errorMsg() : std::nullopt;
    m_errorMsg = reason && !reason->isEmpty() ? *reason : kSaveFailed;
    refresh();
    Q_EMIT saveEnded();
}
