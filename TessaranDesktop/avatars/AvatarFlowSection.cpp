/*
 * Gives flow sections their QWidget base; moc generates the signal bodies.
 */
#include "avatars/AvatarFlowSection.h"

AvatarFlowSection::AvatarFlowSection(QWidget *parent)
    : QWidget(parent)
{
}

AvatarFlowSection::~AvatarFlowSection() = default;
