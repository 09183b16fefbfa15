#pragma once

#include <QWidget>

#include <functional>

// The welcome page of a signed-in user without any platform account: three
// steps that set up the pipeline for one account, and one button that starts
// adding the first account. It keeps no state; the creator decides what the
// button does.
class FirstRunView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstRunView)

public:
    static constexpr int cardWidth = 250;
    static constexpr int cardHeight = 140;

    explicit FirstRunView(std::function<void()> onAddFirst, QWidget *parent = nullptr);
    ~FirstRunView() override;

private:
    std::function<void()> m_onAddFirst;
};
