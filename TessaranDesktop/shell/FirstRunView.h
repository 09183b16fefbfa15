#pragma once

#include <QWidget>

// The welcome page of a signed-in user without any platform account: three
// steps that set up the pipeline for one account, and one button that starts
// adding the first account. It keeps no state; the creator decides what the
// button does (addFirstRequested).
class FirstRunView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstRunView)

public:
    static constexpr int cardWidth = 250;
    static constexpr int cardHeight = 140;

    explicit FirstRunView(QWidget *parent = nullptr);
    ~FirstRunView() override;

Q_SIGNALS:
    // The "添加第一个账号" button was clicked.
    void addFirstRequested();
};
