#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QJsonValue;

// One event of a copy refinement stream.
class RefineFrame
{
public:
    enum class Kind { text, error, needRecharge, done, ignored };

    // The stored result that closes a refinement ("done:" followed by JSON).
    struct DonePayload
    {
        quint64 id = 0;              // "id"
        QString title;               // "title"
        QString text;                // "text"
        qint64 refineRoundUsed = 0;  // "refine_round_used"

        // Every key required, of its JSON kind; others ignored.
        static DonePayload fromJson(const QJsonValue &value);
        bool operator==(const DonePayload &) const = default;
    };

    // ignored
    RefineFrame() = default;

    static RefineFrame text(const QString &piece);
    static RefineFrame error(const QString &message);
    static RefineFrame needRecharge(const QString &message);
    static RefineFrame done(quint64 id, const QString &title, const QString &text, qint64 roundUsed);
    static RefineFrame ignored();

    Kind kind() const { return m_kind; }
    // The piece (text) or the message (error, needRecharge).
    const QString &message() const { return m_message; }
    // The result of done.
    const DonePayload &result() const { return m_done; }

    bool operator==(const RefineFrame &) const = default;

private:
    // A text, error or needRecharge frame.
    static RefineFrame withMessage(Kind kind, const QString &message);

    Kind m_kind = Kind::ignored;
    QString m_message;
    DonePayload m_done;
};

// The message of a done event that cannot be read.
QString refineUndecodableText();

// One server-sent-event parser step: a text line (without its line feed)
// and the data values of the event being collected. A data line adds its
// value; an empty line closes the event and gives its payload (the values
// joined with "\n") when that is not empty. One trailing CR is dropped.
std::optional<QString> feedSSELine(QString line, QStringList &pending);

// The frame of one event payload.
RefineFrame decodeRefineEvent(const QString &payload);
// The frame of the JSON text after "done:": done, or error "响应解析失败".
RefineFrame decodeRefineDone(const QString &json);
