/*
 * Splits a server's answer into code, message and data, and turns what can go wrong into an
 * APIError. The data is decoded before the code is judged, so decodeData may already have run when
 * a business error is thrown.
 */
#include "client/Envelope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

std::optional<RawEnvelope> RawEnvelope::read(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto code = Json::toInt64(o.value(QLatin1String("code")));
    // A missing code must not pass for 0, which means success.
    if (!code)
        return std::nullopt;
    RawEnvelope env;
    env.code = *code;
    env.msg = Json::stringOr(o, u"msg");
    const QJsonValue data = o.value(QLatin1String("data"));
    // Null and missing data are treated alike: hasData() is false for both.
    if (!data.isNull() && !data.isUndefined())
        env.data = data;
    return env;
}

void EnvelopeReading::unwrapInto(const QByteArray &bytes, const std::function<void(const QJsonValue &)> &decodeData,
                                 bool dataRequired)
{
    const auto env = RawEnvelope::read(bytes);
    if (!env)
        throw APIError::decode();
    // The payload is read together with the code: a bad payload is a decode
    // failure whatever the code says.
    if (env->hasData() && decodeData) {
        try {
            decodeData(env->data);
        } catch (const Json::DecodeError &) {
            throw APIError::decode();
        }
    }
    // Checked before missing data, so a refusal without data still keeps its code and message.
    if (env->code != 0)
        throw APIError::business(env->code, env->msg);
    if (!env->hasData() && dataRequired)
        throw APIError::decode();
}
