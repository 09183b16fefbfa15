#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

// What a label or a tool tip puts on screen, as text: its own text when Qt
// shows it as plain text, else the text its markup renders (a picture
// becomes an object replacement character, tags vanish).
inline QString renderedAsText(const QString &text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel *label)
{
    return renderedAsText(label->text(), label->textFormat());
}

// Tool tips are shown as rich text whenever they look like markup.
inline QString shownToolTip(const QString &toolTip)
{
    return renderedAsText(toolTip, Qt::AutoText);
}
