/*
 * Builds the submit states that carry data, and answers for a row whether its materials suffice
 * and whether it may be sent. take copies one part of an account's material into a row without
 * touching the other part.
 */
#include "videolaunch/VideoLaunchStore.h"

#include "videoservice/VideoService.h"

// SubmitState

VideoLaunchStore::SubmitState VideoLaunchStore::SubmitState::done(const QString &taskId)
{
    return SubmitState(Kind::done, taskId);
}

VideoLaunchStore::SubmitState VideoLaunchStore::SubmitState::insufficient(qint64 shortTokens)
{
    return SubmitState(Kind::insufficient, QString(), shortTokens);
}

VideoLaunchStore::SubmitState VideoLaunchStore::SubmitState::failed(const QString &message)
{
    return SubmitState(Kind::failed, message);
}

VideoLaunchStore::SubmitState VideoLaunchStore::SubmitState::checking(const QString &message)
{
    return SubmitState(Kind::checking, message);
}

// readsGoOn tells apart two unverified states with the same message: the settler passes true while
// its reads continue and false once they have stopped.
VideoLaunchStore::SubmitState VideoLaunchStore::SubmitState::unverified(const QString &message, bool readsGoOn)
{
    SubmitState state(Kind::unverified, message);
    state.m_readsGoOn = readsGoOn;
    return state;
}

// A lost or running creation blocks another submit, since its task may already exist; a failed or
// insufficient one may be sent again.
bool VideoLaunchStore::SubmitState::allowsSubmit() const
{
    switch (m_kind) {
    case Kind::idle:
    case Kind::insufficient:
    case Kind::failed:
        return true;
    case Kind::submitting:
    case Kind::done:
    case Kind::checking:
    case Kind::unverified:
        return false;
    }
    return false;
}

// Row

bool VideoLaunchStore::Row::isEligible() const
{
    // A length of exactly minimumSeconds passes, and an avatar id of 0 counts as none chosen.
    return refState.isReady() && seconds >= minimumSeconds && prefs.avatarId != 0;
}

bool VideoLaunchStore::Row::isSubmittable() const
{
    // Looks only at selection and submit state; isEligible answers for the materials.
    return included && submit.allowsSubmit();
}

CreateTaskRequest VideoLaunchStore::Row::taskRequest() const
{
    return CreateTaskRequest{copyId, text, tpaId, prefs};
}

void VideoLaunchStore::Row::take(MaterialPart part, const Material &material)
{
    const GenPrefs &from = material.prefs;
    if (part == MaterialPart::avatar) {
        prefs.avatarId = from.avatarId;
        prefs.faceAssetId = from.faceAssetId;
        prefs.voiceAssetId = from.voiceAssetId;
        // refState belongs to the reference part, so a change of avatar leaves it alone.
        return;
    }
    prefs.refMode = from.refMode;
    prefs.refAssetId = from.refAssetId;
    prefs.sceneId = from.sceneId;
    prefs.sceneType = from.sceneType;
    refState = material.refState;
}
