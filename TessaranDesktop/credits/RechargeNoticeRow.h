#pragma once

#include "ui/RoundedBox.h"

#include <optional>

class QLabel;

// The recharge panel's notice row ("recharge.notice"): the store's notice
// beside a warning symbol, shown only while there is one.
class RechargeNoticeRow final : public RoundedBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RechargeNoticeRow)

public:
    explicit RechargeNoticeRow(QWidget *parent = nullptr);

    void showNotice(const std::optional<QString> &notice);

private:
    QLabel *m_text = nullptr;
};
