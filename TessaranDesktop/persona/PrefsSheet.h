#pragma once

#include "accounts/TPAccount.h"
#include "client/Clock.h"
#include "ui/Sheet.h"
#include "pickers/MaterialPickers.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BalanceCenter;
class LabelButton;
class PrefsBodyModel;
class RoundedBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class VideoService;

// One account's generation preferences: digital human, look, voice and
// reference cards over the account's launch row, each opening its material
// picker (through pickers, whose video service the body reads too), and
// "取消" / "保存偏好". Starts its load when constructed; its private launch
// store dies with it. "取消" emits cancelled(); onSaved runs after a
// successful save, even when the body is gone by then.
class PrefsBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrefsBody)

public:
    PrefsBody(const TPAccount &account, MaterialPickerContext pickers, BalanceCenter &balance, Clock *clock,
              std::function<void()> onSaved, QWidget *parent = nullptr);
    ~PrefsBody() override;

    PrefsBodyModel *model() const { return m_model; }

Q_SIGNALS:
    // "取消".
    void cancelled();

private:
    QWidget *buildLoadingRow();
    RoundedBox *buildAvatarCard();
    RoundedBox *buildFaceCard();
    RoundedBox *buildVoiceCard();
    RoundedBox *buildRefCard();
    QHBoxLayout *buildFooter();
    void refresh();
    void presentTargets();

    PrefsBodyModel *m_model;
    QWidget *m_loadingRow = nullptr;
    QWidget *m_cards = nullptr;
    QWidget *m_avatarTile = nullptr;
    QLabel *m_avatarTitle = nullptr;
    QLabel *m_avatarStatus = nullptr;
    QWidget *m_faceTiles = nullptr;
    QLabel *m_faceLabel = nullptr;
    QLabel *m_voiceLabel = nullptr;
    QLabel *m_refStatus = nullptr;
    LabelButton *m_refButton = nullptr;
    QLabel *m_videoChip = nullptr;
    QLabel *m_sceneChip = nullptr;
    QLabel *m_errorLine = nullptr;
    QLabel *m_materialError = nullptr;
    LabelButton *m_save = nullptr;
    QPointer<QDialog> m_avatarPicker;
    QPointer<QDialog> m_refPicker;
    QPointer<QDialog> m_voicePicker;
    MaterialPickerContext m_pickers;
};

// The standalone preferences sheet: a header (avatar, nickname + " · 生成偏好",
// the hint when given, close) over a PrefsBody. Deletes itself when closed;
// closes itself on cancel and after a save.
class PrefsSheet final : public Sheet
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrefsSheet)

public:
    PrefsSheet(const TPAccount &account, std::optional<QString> hint, std::function<void()> onSaved,
               MaterialPickerContext pickers, BalanceCenter &balance, Clock *clock, QWidget *parent = nullptr);
    ~PrefsSheet() override;

    PrefsBody *body() const { return m_body; }

private:
    PrefsBody *m_body;
};

// Opens the preferences sheet window-modal over parent and returns it;
// onSaved runs after a successful save.
QDialog *presentPrefsSheet(QWidget *parent, const TPAccount &account, MaterialPickerContext pickers,
                           BalanceCenter &balance, Clock *clock, std::optional<QString> hint = std::nullopt,
                           std::function<void()> onSaved = {});

// The preferences editor for the account sheet's preferences tab.
PrefsBody *makePrefsBody(const TPAccount &account, MaterialPickerContext pickers, BalanceCenter &balance, Clock *clock,
                         std::function<void()> onSaved, QWidget *parent);
