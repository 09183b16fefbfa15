/*
 * Builds both box directions through one template, which replaces the margins a style would supply
 * with zero and sets the caller's spacing.
 */
#include "ui/BareLayout.h"

#include <QBoxLayout>

namespace {

template<class Layout>
Layout *bare(QWidget *owner, int spacing)
{
    auto *layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

QVBoxLayout *bareColumn(QWidget *owner, int spacing)
{
    return bare<QVBoxLayout>(owner, spacing);
}

QHBoxLayout *bareRow(QWidget *owner, int spacing)
{
    return bare<QHBoxLayout>(owner, spacing);
}
