#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The content of the update-ready panel: the title, one line of
// explanation, and the dismiss and install buttons, whose presses it
// signals.
class UpdateReadyView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateReadyView)

public:
    static constexpr int panelWidth = 320;

    explicit UpdateReadyView(const QString &title, QWidget *parent = nullptr);
    ~UpdateReadyView() override;

    // The line under the title: what installing does, and that quitting
    // installs nothing.
    static QString explanation();

Q_SIGNALS:
    void installRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// Announces a downloaded update in a small floating panel in the lower right
// corner of the screen, without taking focus. A version the user dismissed is
// not announced again during this run. Main thread only.
class UpdateReadyPanel final
{
public:
    static UpdateReadyPanel &shared();

    UpdateReadyPanel();
    ~UpdateReadyPanel();
    Q_DISABLE_COPY_MOVE(UpdateReadyPanel)

    // "新版本 " + version + " 已下载好".
    static QString title(const QString &version);

    // Shows the panel for version; the same version's panel is only brought
    // to the front (keeping its first install action); another version's
    // panel is replaced; a dismissed version is ignored.
    void show(const QString &version, std::function<void()> onInstall);

    QWidget *panel() const { return m_panel.get(); }
    std::optional<QString> shownVersion() const { return m_shownVersion; }
    const QSet<QString> &dismissedVersions() const { return m_dismissedVersions; }

private:
    std::unique_ptr<QWidget> m_panel;
    std::optional<QString> m_shownVersion;
    QSet<QString> m_dismissedVersions;
    std::shared_ptr<UpdateReadyPanel *> m_self;
};
