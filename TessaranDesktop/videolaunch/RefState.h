#pragma once

#include <QString>

// State of a launch row's reference material.
class RefState
{
public:
    enum class Kind { ready, failed, preparing, missing };

    // missing
    RefState() = default;

    // A usable reference video or scene image; text is its label.
    static RefState ready(const QString &label) { return RefState(Kind::ready, label); }
    // Preparing the reference failed; text is the reason shown.
    static RefState failed(const QString &message) { return RefState(Kind::failed, message); }
    // The back-end is still preparing the reference video.
    static RefState preparing() { return RefState(Kind::preparing, QString()); }
    // No usable reference material is chosen.
    static RefState missing() { return RefState(Kind::missing, QString()); }

    Kind kind() const { return m_kind; }
    bool isReady() const { return m_kind == Kind::ready; }
    bool isFailed() const { return m_kind == Kind::failed; }
    bool isPreparing() const { return m_kind == Kind::preparing; }
    bool isMissing() const { return m_kind == Kind::missing; }
    // The label of ready, the reason of failed; empty otherwise.
    const QString &text() const { return m_text; }

    bool operator==(const RefState &) const = default;

private:
    RefState(Kind kind, const QString &text)
        : m_kind(kind)
        , m_text(text)
    {
    }

    Kind m_kind = Kind::missing;
    QString m_text;
};
