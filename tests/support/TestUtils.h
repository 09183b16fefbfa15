#pragma once

#include "client/APIError.h"
#include "client/IdentifierRole.h"
#include "support/TaskWait.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QCoro/QCoroTask>
#include <QModelIndex>
#include <QString>
#include <QUrlQuery>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs the task in a nested event loop and returns its result, or rethrows
// what it threw.
template<class T>
T await(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}

// Runs the task and returns the APIError it threw. When it finishes normally
// or throws something else, warns and returns nothing:
//     const auto error = expectThrowsAPIError(service.load());
//     QVERIFY(error);
template<class T>
std::optional<APIError> expectThrowsAPIError(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const APIError &error) {
        return error;
    } catch (const std::exception &other) {
        qWarning("expected an APIError, the task threw: %s", other.what());
        return std::nullopt;
    } catch (...) {
        qWarning("expected an APIError, the task threw an unknown exception");
        return std::nullopt;
    }
    qWarning("expected an APIError, the task finished normally");
    return std::nullopt;
}

// The query items of a recorded request, decoded and sorted (their order
// carries no meaning).
inline QList<std::pair<QString, QString>> sortedQueryItems(const QByteArray &rawQuery)
{
    QList<std::pair<QString, QString>> items;
    const QUrlQuery query(QString::fromLatin1(rawQuery));
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        items.append({name, value});
    std::sort(items.begin(), items.end());
    return items;
}

// The one widget named objectName: root itself or one of its descendants.
// Warns and returns nullptr when there is none or more than one:
//     auto *button = findByName(&view, "accounts.batch.renew");
//     QVERIFY(button);
inline QWidget *findByName(QWidget *root, const QString &objectName)
{
    if (!root) {
        qWarning("findByName: no root widget to search for \"%s\"", qPrintable(objectName));
        return nullptr;
    }
    QList<QWidget *> found = root->findChildren<QWidget *>(objectName);
    if (root->objectName() == objectName)
        found.prepend(root);
    if (found.size() == 1)
        return found.first();
    if (found.isEmpty())
        qWarning("findByName: no widget named \"%s\"", qPrintable(objectName));
    else
        qWarning("findByName: %d widgets named \"%s\"", int(found.size()), qPrintable(objectName));
    return nullptr;
}

// findByName cast to the expected class; warns and returns nullptr when the
// widget has another class.
template<class W>
W *findByName(QWidget *root, const QString &objectName)
{
    QWidget *widget = findByName(root, objectName);
    if (!widget)
        return nullptr;
    W *typed = qobject_cast<W *>(widget);
    if (!typed)
        qWarning("findByName: \"%s\" is a %s", qPrintable(objectName), widget->metaObject()->className());
    return typed;
}

namespace TestUtilsDetail {

inline void collectRows(const QAbstractItemModel *model, const QModelIndex &parent, const QString &identifier,
                        QList<QModelIndex> &found)
{
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->data(index, IdentifierRole).toString() == identifier)
            found.append(index);
        if (model->hasChildren(index))
            collectRows(model, index, identifier, found);
    }
}

} // namespace TestUtilsDetail

// The column-0 index of the one row (at any depth) whose IdentifierRole is
// identifier. Warns and returns an invalid index when there is none or more
// than one.
inline QModelIndex findRowByIdentifier(const QAbstractItemModel *model, const QString &identifier)
{
    if (!model) {
        qWarning("findRowByIdentifier: no model to search for \"%s\"", qPrintable(identifier));
        return {};
    }
    QList<QModelIndex> found;
    TestUtilsDetail::collectRows(model, QModelIndex(), identifier, found);
    if (found.size() == 1)
        return found.first();
    if (found.isEmpty())
        qWarning("findRowByIdentifier: no row \"%s\"", qPrintable(identifier));
    else
        qWarning("findRowByIdentifier: %d rows \"%s\"", int(found.size()), qPrintable(identifier));
    return {};
}

// Counts the events of one type an object receives while it lives.
class EventCounter final : public QObject
{
public:
    EventCounter(QObject *watched, QEvent::Type type, int *count)
        : m_type(type)
        , m_count(count)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

// What a widget that reads "&" as a shortcut mark (a menu entry, a push or
// tool button, a tab) shows for text: a single "&" vanishes, "&&" shows
// as "&".
inline QString shownWithMnemonics(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            shown.append(text.at(i));
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            shown.append(QLatin1Char('&'));
            ++i;
        }
    }
    return shown;
}
