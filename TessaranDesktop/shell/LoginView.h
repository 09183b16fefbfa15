#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

class LoginViewModel;
class QLabel;
class QAbstractButton;

namespace LoginViewParts {
class QRArea;
class StatusDot;
}

// The window's content while nobody is signed in: the brand on the left, the
// QR card on the right, both over the background picture or a soft gradient.
// Everything it shows comes from the view model's phase and image; its only
// action is the refresh button. The gate starts the flow when it switches to
// this view.
class LoginView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginView)

public:
    // The pictures the screen draws; any may be missing.
    struct Art
    {
        std::optional<QImage> background;
        std::optional<QImage> brand;
        std::optional<QImage> logo;

        // The application's login art, read once per process.
        static Art process();
    };

    static constexpr int brandInsetLeft = 96;
    static constexpr int brandInsetTop = 118;
    static constexpr int brandWidth = 480;
    static constexpr int cardInsetRight = 96;
    static constexpr int cardWidth = 360;

    explicit LoginView(LoginViewModel &vm, QWidget *parent = nullptr);
    LoginView(LoginViewModel &vm, Art art, QWidget *parent = nullptr);
    ~LoginView() override;

    // The status text of a phase, and its colour.
    static QString statusText(const LoginViewModel &vm);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildBrand();
    void buildCard();
    void buildMarkers();
    void render();
    void placeChildren();

    LoginViewModel &m_vm;
    Art m_art;
    QWidget *m_brand = nullptr;
    QWidget *m_card = nullptr;
    LoginViewParts::QRArea *m_qrArea = nullptr;
    LoginViewParts::StatusDot *m_statusDot = nullptr;
    QLabel *m_status = nullptr;
};
