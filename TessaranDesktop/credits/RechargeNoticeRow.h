#pragma once

#include <QWidget>

#include <optional>

class NoticeBand;

// The recharge panel's notice row: the store's notice in a warning notice
// ("recharge.notice"), shown only while there is one.
class RechargeNoticeRow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeNoticeRow)

public:
    explicit RechargeNoticeRow(QWidget *parent = nullptr);

    void showNotice(const std::optional<QString> &notice);

private:
    NoticeBand *m_notice = nullptr;
};
