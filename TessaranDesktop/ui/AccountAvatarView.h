#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QPainter;
class ThumbImage;

// The round picture of a platform account (or a benchmark account, a
// searched user): the remote picture when its address is usable, else a
// circle with the name's first character. Always size x size. Built once
// per use; it keeps no state beyond its picture load.
class AccountAvatarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountAvatarView)

public:
    // How the fallback circle is coloured: a fill and a text colour, or the
    // account-tile gradient with white text.
    struct Fallback
    {
        enum class Kind { Tint, Gradient };

        static Fallback tint(const QColor &bg, const QColor &fg) { return {Kind::Tint, bg, fg}; }
        static Fallback gradient() { return {Kind::Gradient, QColor(), QColor()}; }

        Kind kind = Kind::Gradient;
        QColor bg;
        QColor fg;

        bool operator==(const Fallback &other) const;
    };

    // No remote picture is ever requested when scriptedMode (the period's
    // mode, handed down by the owner) is true.
    AccountAvatarView(std::optional<QString> url, QString name, qreal size, Fallback fallback, bool scriptedMode,
                      std::optional<qreal> initialFontSize = std::nullopt,
                      std::optional<quint64> gradientSeed = std::nullopt, QWidget *parent = nullptr);
    ~AccountAvatarView() override;

    // The usable picture address of a server text: none when it is missing,
    // blank, unparsable, without a scheme, or not an http or https address
    // with a host. Screens with avatar pictures of their own use it too.
    static std::optional<QUrl> imageURL(const std::optional<QString> &text);

    // The fallback's character: the first user-perceived character of the
    // trimmed name, "?" when that is empty. Not case-changed.
    static QString initialText(const QString &name);

    // The gradient seed of a name: 5381, then (hash * 33 + scalar) modulo
    // 1000003 for every Unicode scalar of the untrimmed name.
    static quint64 nameSeed(const QString &name);

    // The initial's size in points: initialFontSize as given, else the
    // larger of 9 and size * 0.4 rounded half away from zero.
    static qreal initialPointSize(qreal size, std::optional<qreal> initialFontSize);

    // The same circle painted into a list row: the picture filling the
    // circle when there is one, else the fallback with the initial in font.
    static void paintCircle(QPainter &painter, const QRectF &circle, const QImage &picture, const QString &initial,
                            const QFont &font, const Fallback &fallback, quint64 seed);

    std::optional<QUrl> pictureURL() const { return m_picture; }
    QString initial() const { return m_initial; }
    quint64 seed() const { return m_seed; }
    QFont initialFont() const { return m_font; }
    const Fallback &fallback() const { return m_fallback; }
    ThumbImage *thumb() const { return m_thumb; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Circle;

    Fallback m_fallback;
    QString m_initial;
    quint64 m_seed;
    QFont m_font;
    std::optional<QUrl> m_picture;
    int m_side;
    ThumbImage *m_thumb;
};
