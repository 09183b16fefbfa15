#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSize>

#include <limits>
#include <list>
#include <type_traits>
#include <utility>

// Pictures drawn once and kept: a painted look that costs more to draw than
// to copy (a card's chrome, a placeholder, an icon) is drawn into a picture
// the first time it is asked for and copied from it after. A picture is kept
// by what it depends on: its size in points, the device pixel ratio it is
// drawn at, and a key for the rest (a colour, a text, a state); any of them
// changed, it is drawn again. At most maxPictures pictures and maxBytes bytes
// of pixels are kept, the least recently used dropped first; a picture alone
// larger than maxBytes is handed out and not kept. Not thread-safe: one per
// thread (or per widget). Key needs == and qHash.
template<class Key, class Picture = QPixmap>
class DrawnOnce final
{
public:
    static constexpr int unboundedPictures = std::numeric_limits<int>::max();
    static constexpr qsizetype unboundedBytes = std::numeric_limits<qsizetype>::max();

    explicit DrawnOnce(int maxPictures, qsizetype maxBytes = unboundedBytes)
        : m_maxPictures(maxPictures)
        , m_maxBytes(maxBytes)
    {
    }

    // The picture of size points at ratio for key: on a miss, draw(QPainter &)
    // paints it, in points, onto a transparent picture of size * ratio
    // device pixels.
    template<class Draw>
    const Picture &drawn(QSize size, qreal ratio, const Key &key, Draw &&draw)
    {
        return made(size, ratio, key, [&] {
            Picture picture = blank(size, ratio);
            QPainter painter(&picture);
            draw(painter);
            painter.end();
            return picture;
        });
    }

    // The same, the picture made whole by make() on a miss (a widget's
    // grab(), an icon drawn elsewhere).
    template<class Make>
    const Picture &made(QSize size, qreal ratio, const Key &key, Make &&make)
    {
        const Id id{size, ratio, key};
        if (const auto found = m_index.constFind(id); found != m_index.cend()) {
            m_order.splice(m_order.begin(), m_order, *found);
            return m_order.front().picture;
        }
        Picture picture = make();
        const qsizetype bytes = bytesOf(picture);
        if (bytes > m_maxBytes) {
            m_unkept = std::move(picture);
            return m_unkept;
        }
        while (!m_order.empty() && (int(m_order.size()) >= m_maxPictures || m_bytes + bytes > m_maxBytes))
            dropOldest();
        if (m_maxPictures <= 0) {
            m_unkept = std::move(picture);
            return m_unkept;
        }
        m_order.push_front(Slot{id, std::move(picture), bytes});
        m_index.insert(id, m_order.begin());
        m_bytes += bytes;
        return m_order.front().picture;
    }

    // Drops every picture (what they depend on changed in a way their keys
    // do not tell).
    void clear()
    {
        m_index.clear();
        m_order.clear();
        m_bytes = 0;
        m_unkept = Picture();
    }

    int count() const { return int(m_order.size()); }
    qsizetype bytes() const { return m_bytes; }

    static qsizetype bytesOf(const QImage &image) { return image.sizeInBytes(); }
    static qsizetype bytesOf(const QPixmap &pixmap)
    {
        return qsizetype(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
    }

private:
    struct Id
    {
        QSize size;
        qreal ratio;
        Key key;
        bool operator==(const Id &other) const
        {
            return size == other.size && ratio == other.ratio && key == other.key;
        }
        friend size_t qHash(const Id &id, size_t seed = 0)
        {
            return qHashMulti(seed, id.size.width(), id.size.height(), id.ratio, id.key);
        }
    };
    struct Slot
    {
        Id id;
        Picture picture;
        qsizetype bytes;
    };
    using Slots = std::list<Slot>;

    static Picture blank(QSize size, qreal ratio)
    {
        Picture picture;
        if constexpr (std::is_same_v<Picture, QImage>)
            picture = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        else
            picture = QPixmap(size * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        return picture;
    }

    void dropOldest()
    {
        m_bytes -= m_order.back().bytes;
        m_index.remove(m_order.back().id);
        m_order.pop_back();
    }

    int m_maxPictures;
    qsizetype m_maxBytes;
    // Most recently used first.
    Slots m_order;
    QHash<Id, typename Slots::iterator> m_index;
    qsizetype m_bytes = 0;
    Picture m_unkept;
};
