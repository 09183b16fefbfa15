/*
 * Translates an upload flow into the footer's text and tone and tells whether its photos can be
 * sent, keeping no state of its own.
 */
#include "avatars/UploadStatusLine.h"

UploadStatusLine uploadStatusLine(const UploadFlow &flow)
{
    using Kind = UploadPhase::Kind;
    switch (flow.phase.kind) {
    case Kind::idle:
    case Kind::picked:
        return {flow.hint, UploadStatusTone::neutral};
    case Kind::uploading:
    case Kind::processing:
        return {flow.hint.isEmpty() ? QStringLiteral("处理中…") : flow.hint, UploadStatusTone::running};
    case Kind::ready:
        return {flow.hint.isEmpty() ? QStringLiteral("传好了,这个数字人已经更新") : flow.hint, UploadStatusTone::done};
    case Kind::failed:
        // A failure shows the phase's own message and ignores the hint, unlike the other phases.
        return {flow.phase.message, UploadStatusTone::failed};
    }
    return {};
}

QStringList pickedTriviewFiles(const UploadFlow &flow)
{
    return flow.kind == UploadKind::triview ? flow.files : QStringList();
}

bool canUploadTriview(const UploadFlow &flow)
{
    // True only in the picked phase, whereas pickedTriviewFiles returns the files in every phase.
    return flow.kind == UploadKind::triview && flow.phase.kind == UploadPhase::Kind::picked;
}
