#pragma once

#include <QString>

// Puts a text on the clipboard. Stores that copy texts hold one, so tests can
// hand in a recording fake.
class TextClipboard
{
public:
    virtual ~TextClipboard() = default;
    virtual void copy(const QString &text) = 0;
};

// The application's clipboard: clears it, then sets the text as its plain
// content.
class SystemClipboard final : public TextClipboard
{
public:
    void copy(const QString &text) override;
};
