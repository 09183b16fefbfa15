#pragma once

#include <QSet>
#include <QtGlobal>

// The copies whose last refine round lost its answer, by the id of the copy
// the dialog was opened for: whether the back-end made that round (and
// charged for it) is unknown, and nothing the client can read tells. A
// review store keeps one for its life (the copy history hands its one-copy
// stores its own), so a dialog opened again for such a copy still asks
// before its next round; a round the user confirmed forgets it. Main thread.
class RefineLosses
{
public:
    bool has(quint64 copyId) const { return m_copies.contains(copyId); }
    void note(quint64 copyId) { m_copies.insert(copyId); }
    void forget(quint64 copyId) { m_copies.remove(copyId); }

private:
    QSet<quint64> m_copies;
};
