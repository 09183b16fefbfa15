/*
 * Turns states, figures and errors of the assets library into the Chinese texts shown to the user.
 * Everything is computed from the arguments or the row's own fields, with no state kept between
 * calls. The row captions end in a general text, so a status that matches no case still gets a
 * caption and a button title. Errors take one path: the exception pointer overload unwraps the
 * error and passes it to the reference overload.
 */
#include "assets/AssetTexts.h"

#include "assets/AssetsRecords.h"
#include "client/APIError.h"
#include "client/Graphemes.h"
#include "client/Texts.h"

namespace {

const QString kSeparator = QStringLiteral(" · ");

} // namespace

QString standardizeStatusText(std::optional<qint64> status)
{
    // An absent status counts as 0 and so gets the plain caption, like any number other than 1, 2
    // or 3.
    switch (status.value_or(0)) {
    case 1:
        return QStringLiteral("标准化处理中") + kSeparator + QStringLiteral("通常 1 分钟内");
    case 2:
        return QStringLiteral("竖版") + kSeparator + QStringLiteral("已标准化");
    case 3:
        return QStringLiteral("标准化失败") + kSeparator + QStringLiteral("用原图");
    default:
        return QStringLiteral("竖版");
    }
}

QString VideoHistoryRow::statusText() const
{
    if (status == QLatin1String("generating"))
        return QStringLiteral("生成中 ") + QString::number(doneCount) + u'/' + QString::number(totalCount);
    if (status == QLatin1String("awaiting_composite"))
        return QStringLiteral("可合成");
    if (status == QLatin1String("composing"))
        return QStringLiteral("合成中");
    if (status == QLatin1String("settle_pending")) {
        // Without a known shortage the caption says the difference is still being checked, instead
        // of naming a figure.
        if (!shortageTokens)
            return QStringLiteral("待充值") + kSeparator + QStringLiteral("差额核对中");
        return QStringLiteral("待充值") + kSeparator + QStringLiteral("差 ") + QString::number(*shortageTokens)
            + QStringLiteral(" 词元");
    }
    if (status == QLatin1String("settled") || status == QLatin1String("succeeded"))
        return QStringLiteral("已完成");
    if (status == QLatin1String("failed")) {
        if (refundedTokens < 1)
            return QStringLiteral("失败");
        return QStringLiteral("失败") + kSeparator + QStringLiteral("已退 ") + QString::number(refundedTokens);
    }
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("已取消");
    // Also reached by pending and analyzing, which have no caption of their own.
    return QStringLiteral("排队中");
}

QString VideoHistoryRow::actionTitle() const
{
    if (status == QLatin1String("awaiting_composite"))
        return QStringLiteral("去合成");
    if (status == QLatin1String("settled") || status == QLatin1String("succeeded"))
        return QStringLiteral("打开文件夹");
    if (status == QLatin1String("failed") || status == QLatin1String("cancelled"))
        return QStringLiteral("重新发起");
    return QStringLiteral("进工作台");
}

std::optional<qint64> settleDaysLeft(const std::optional<QDateTime> &until, const QDateTime &now)
{
    if (!until)
        return std::nullopt;
    const qint64 ms = now.msecsTo(*until);
    // Without this a deadline two days past would give -1 instead of 0.
    if (ms <= 0)
        return 0;
    constexpr qint64 dayMs = 86400LL * 1000;
    // Rounds up to whole days: 1 ms left gives 1, exactly 86400000 ms gives 1, and one ms more
    // gives 2.
    return (ms + dayMs - 1) / dayMs;
}

QString settledCostText(std::optional<qint64> cost)
{
    if (!cost || *cost < 1)
        return QStringLiteral("实扣 --");
    return QStringLiteral("实扣 ") + QString::number(*cost) + QStringLiteral(" 词元");
}

QString assetsErrorMessage(const std::exception &error)
{
    // A business error with an empty message falls through to the network text, as it has nothing
    // to show.
    if (const auto *api = dynamic_cast<const APIError *>(&error); api && api->isBusiness() && !api->msg().isEmpty())
        return friendlyServerMessage(api->msg());
    return QStringLiteral("网络异常,请重试");
}

QString assetsErrorMessage(const std::exception_ptr &error)
{
    try {
        // std::rethrow_exception must not get a null pointer, so a null error skips it and gets
        // the general text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // Caught by reference, so the dynamic_cast in the other overload can still find an
        // APIError.
        return assetsErrorMessage(e);
    } catch (...) {
    }
    return QStringLiteral("网络异常,请重试");
}

std::optional<QString> validateSceneName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("场景名不能为空");
    if (scalarCount(trimmed) > 32)
        return QStringLiteral("场景名不能超过 32 个字");
    return std::nullopt;
}

QString sceneGoneText(SceneGoneAction action, const QString &unsavedName)
{
    const QString gone = QStringLiteral("这张场景已经不在了(可能刚被删掉),");
    if (action == SceneGoneAction::setDefault)
        return gone + QStringLiteral("没设成账号默认");
    const QString name = unsavedName.trimmed();
    if (name.isEmpty())
        return gone + QStringLiteral("新名字没保存");
    return gone + QStringLiteral("新名字「") + name + QStringLiteral("」没保存");
}
