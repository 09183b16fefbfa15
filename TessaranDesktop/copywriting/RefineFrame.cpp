/*
 * Turns the lines of a server-sent-event stream into refinement frames. feedSSELine collects data
 * values in the caller's list until an empty line closes the event; decodeRefineEvent then picks
 * the frame kind from the payload's prefix and passes the JSON after "done:" to decodeRefineDone.
 * The only state between lines is that list, so each stream needs its own.
 */
#include "copywriting/RefineFrame.h"

#include "client/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

RefineFrame::DonePayload RefineFrame::DonePayload::fromJson(const QJsonValue &value)
{
    const QJsonObject o = Json::asObject(value);
    DonePayload p;
    p.id = Json::requireUInt(o, u"id");
    p.title = Json::requireString(o, u"title");
    p.text = Json::requireString(o, u"text");
    p.refineRoundUsed = Json::requireInt(o, u"refine_round_used");
    return p;
}

RefineFrame RefineFrame::withMessage(Kind kind, const QString &message)
{
    RefineFrame f;
    f.m_kind = kind;
    f.m_message = message;
    return f;
}

RefineFrame RefineFrame::text(const QString &piece)
{
    return withMessage(Kind::text, piece);
}

RefineFrame RefineFrame::error(const QString &message)
{
    return withMessage(Kind::error, message);
}

RefineFrame RefineFrame::needRecharge(const QString &message)
{
    return withMessage(Kind::needRecharge, message);
}

RefineFrame RefineFrame::done(quint64 id, const QString &title, const QString &text, qint64 roundUsed)
{
    RefineFrame f;
    f.m_kind = Kind::done;
    f.m_done = DonePayload{id, title, text, roundUsed};
    return f;
}

RefineFrame RefineFrame::ignored()
{
    return RefineFrame();
}

QString refineUndecodableText()
{
    return QStringLiteral("响应解析失败");
}

std::optional<QString> feedSSELine(QString line, QStringList &pending)
{
    // Done before the empty test, so a line holding just a CR still closes the event.
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (!line.isEmpty()) {
        static const QString prefix = QStringLiteral("data:");
        if (line.startsWith(prefix)) {
            QString value = line.mid(prefix.size());
            // Only one space goes: "data:  a" gives " a", so a text piece keeps its own leading
            // spaces.
            if (value.startsWith(u' '))
                value.remove(0, 1);
            pending.append(value);
        }
        return std::nullopt;
    }
    // "data:a", "data:b" and an empty line give "a\nb". One bare "data:" gives an empty payload
    // and so no event, while two of them give "\n", which is a line break in the text.
    const QString payload = pending.join(u'\n');
    pending.clear();
    if (payload.isEmpty())
        return std::nullopt;
    return payload;
}

RefineFrame decodeRefineDone(const QString &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return RefineFrame::error(refineUndecodableText());
    try {
        // A missing key or one of the wrong kind throws DecodeError, which becomes an error frame
        // below, so the caller needs no handler for it.
        const auto p = RefineFrame::DonePayload::fromJson(doc.object());
        return RefineFrame::done(p.id, p.title, p.text, p.refineRoundUsed);
    } catch (const Json::DecodeError &) {
        return RefineFrame::error(refineUndecodableText());
    }
}

namespace {

// A word of ASCII letters, digits and "_" before the first ":".
bool startsWithTag(const QString &payload)
{
    const qsizetype colon = payload.indexOf(u':');
    // No colon at all (-1) or a colon in first place (0) means there is no tag.
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = payload.at(i).unicode();
        const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!word)
            return false;
    }
    return true;
}

} // namespace

RefineFrame decodeRefineEvent(const QString &payload)
{
    static const QString errorPrefix = QStringLiteral("error:");
    static const QString rechargePrefix = QStringLiteral("need_recharge:");
    static const QString donePrefix = QStringLiteral("done:");
    if (payload.startsWith(errorPrefix))
        return RefineFrame::error(payload.mid(errorPrefix.size()));
    if (payload.startsWith(rechargePrefix))
        return RefineFrame::needRecharge(payload.mid(rechargePrefix.size()));
    if (payload.startsWith(donePrefix))
        return decodeRefineDone(payload.mid(donePrefix.size()));
    // Must follow the three known prefixes, which would pass this test as well. "ping:1" is
    // ignored here, while "Two words: x" has a space before the colon and stays text.
    if (startsWithTag(payload))
        return RefineFrame::ignored();
    return RefineFrame::text(payload);
}
